// The calling thread's kept task-memory blocks (see ComMemory.cpp).
#pragma once

#include <cstddef>

namespace lumacord::platform {

// Gives back the large blocks this thread kept for reuse; the message loop
// calls it when the thread is about to wait for its next message.
void ReleaseThreadTaskMemory();
// How many blocks all threads together keep now.
size_t KeptTaskMemoryBlocks();

}  // namespace lumacord::platform
