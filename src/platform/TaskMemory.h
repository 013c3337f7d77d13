// The calling thread's kept task-memory blocks (see ComMemory.cpp).
#pragma once

#include <cstddef>

namespace lumacord::platform {

// How long a thread's message loop keeps its blocks while it waits for its
// next message: work that comes back within it (the next download of a
// burst) finds its blocks still mapped and faulted in.
constexpr unsigned kTaskMemoryKeptWhileIdleMs = 1000;

// Gives back the large blocks this thread kept for reuse; the message loop
// calls it once it has waited kTaskMemoryKeptWhileIdleMs for a message.
void ReleaseThreadTaskMemory();
// The calling thread is ending: gives its blocks back and keeps none from now
// on. A thread started through CWinThread calls it before its handle is
// signalled, so that a waiter on the handle finds the memory given back.
void EndThreadTaskMemory();
// Whether this thread keeps any block now.
bool ThreadKeepsTaskMemory();
// How many blocks all threads together keep now.
size_t KeptTaskMemoryBlocks();

}  // namespace lumacord::platform
