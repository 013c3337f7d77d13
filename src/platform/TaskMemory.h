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

// The largest block CoTaskMemAlloc or CoTaskMemRealloc was asked for, by any
// thread, since ResetLargestTaskMemoryBlock (or since the process started):
// how much one buffer took at most while a piece of work ran. The data phase
// of a transaction lives in one such block in the portable-device layer.
size_t LargestTaskMemoryBlock();
void ResetLargestTaskMemoryBlock();

}  // namespace lumacord::platform
