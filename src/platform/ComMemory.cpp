// Task memory and atomic counts.
//
// Task memory is the C heap's. Large blocks are the exception in one way: a
// block of at least kKeptBlockMin bytes freed on a thread is kept for that
// thread's next large allocation while the thread is busy, instead of going
// back to the system. A transfer allocates and frees blocks of the same size
// for every chunk it moves (the data phase, its copies into value sets); kept
// blocks spare it mapping and faulting in fresh pages each time. A thread
// keeps at most kKeptBlocks blocks, and gives them all back when its message
// loop has waited a while for the next message (ReleaseThreadTaskMemory,
// called by GetMessageA) and when it ends. A kept block is an ordinary heap block:
// CoTaskMemRealloc and a free on any other thread work on it as on any other.
#include "platform/TaskMemory.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "lumacord/platform/Com.h"

namespace {

constexpr size_t kKeptBlockMin = 1u << 20;
constexpr size_t kKeptBlockMax = 32u << 20;
constexpr int kKeptBlocks = 4;

// Trivially destructible, so that it stays usable while the thread's other
// thread-local objects are destroyed.
struct KeptBlocks {
  void* blocks[kKeptBlocks];
  size_t sizes[kKeptBlocks];
  int count;
  bool closed;  // the thread is ending: nothing more is kept
};
thread_local KeptBlocks t_kept{};
// Blocks kept by all threads together.
std::atomic<size_t> g_keptBlocks{0};
// The largest block asked for since the last reset.
std::atomic<size_t> g_largestBlock{0};

void NoteBlockAskedFor(size_t cb) {
  size_t largest = g_largestBlock.load(std::memory_order_relaxed);
  while (cb > largest && !g_largestBlock.compare_exchange_weak(largest, cb, std::memory_order_relaxed)) {
  }
}

void ReleaseKept() {
  for (int i = 0; i < t_kept.count; ++i) std::free(t_kept.blocks[i]);
  g_keptBlocks.fetch_sub(static_cast<size_t>(t_kept.count));
  t_kept.count = 0;
}

// Gives the kept blocks back when the thread ends; made on the first block kept.
struct KeptBlocksCloser {
  bool armed = false;
  ~KeptBlocksCloser() { lumacord::platform::EndThreadTaskMemory(); }
};
thread_local KeptBlocksCloser t_closer;

// A kept block of at least cb bytes and not more than twice that, or NULL.
void* TakeKept(size_t cb) {
  for (int i = 0; i < t_kept.count; ++i) {
    if (t_kept.sizes[i] >= cb && t_kept.sizes[i] / 2 <= cb) {
      void* block = t_kept.blocks[i];
      --t_kept.count;
      t_kept.blocks[i] = t_kept.blocks[t_kept.count];
      t_kept.sizes[i] = t_kept.sizes[t_kept.count];
      g_keptBlocks.fetch_sub(1);
      return block;
    }
  }
  return nullptr;
}

bool Keep(void* pv) {
  if (t_kept.closed || t_kept.count == kKeptBlocks) return false;
  const size_t size = malloc_usable_size(pv);
  if (size < kKeptBlockMin || size > kKeptBlockMax) return false;
  t_closer.armed = true;
  t_kept.blocks[t_kept.count] = pv;
  t_kept.sizes[t_kept.count] = size;
  ++t_kept.count;
  g_keptBlocks.fetch_add(1);
  return true;
}

}  // namespace

LPVOID CoTaskMemAlloc(size_t cb) {
  NoteBlockAskedFor(cb);
  if (cb >= kKeptBlockMin) {
    if (void* block = TakeKept(cb)) return block;
  }
  return std::malloc(cb == 0 ? 1 : cb);
}

LPVOID CoTaskMemRealloc(LPVOID pv, size_t cb) {
  NoteBlockAskedFor(cb);
  return std::realloc(pv, cb == 0 ? 1 : cb);
}

void CoTaskMemFree(LPVOID pv) {
  if (pv != nullptr && !Keep(pv)) std::free(pv);
}

LONG InterlockedIncrement(LONG volatile* addend) {
  return __atomic_add_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

LONG InterlockedDecrement(LONG volatile* addend) {
  return __atomic_sub_fetch(addend, 1, __ATOMIC_SEQ_CST);
}

namespace lumacord::platform {

void ReleaseThreadTaskMemory() {
  if (t_kept.count > 0) ReleaseKept();
}

void EndThreadTaskMemory() {
  t_kept.closed = true;
  ReleaseKept();
}

size_t KeptTaskMemoryBlocks() { return g_keptBlocks.load(); }

size_t LargestTaskMemoryBlock() { return g_largestBlock.load(std::memory_order_relaxed); }

void ResetLargestTaskMemoryBlock() { g_largestBlock.store(0, std::memory_order_relaxed); }

bool ThreadKeepsTaskMemory() { return t_kept.count > 0; }

LPWSTR CoTaskMemDupString(LPCWSTR psz) {
  if (psz == nullptr) return nullptr;
  size_t n = 0;
  while (psz[n] != 0) ++n;
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
  if (copy != nullptr) std::memcpy(copy, psz, (n + 1) * sizeof(WCHAR));
  return copy;
}

}  // namespace lumacord::platform
