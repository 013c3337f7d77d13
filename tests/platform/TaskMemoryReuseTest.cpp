// Large task-memory blocks kept for reuse by the thread that freed them, and
// given back when the thread waits for messages or ends; the largest block
// asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "lumacord/platform/Com.h"
#include "lumacord/platform/Thread.h"
#include "platform/TaskMemory.h"

namespace {

using lumacord::platform::KeptTaskMemoryBlocks;
using lumacord::platform::LargestTaskMemoryBlock;
using lumacord::platform::ReleaseThreadTaskMemory;
using lumacord::platform::ResetLargestTaskMemoryBlock;

constexpr size_t kMiB = 1u << 20;

class TaskMemoryReuse : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseThreadTaskMemory();
    ASSERT_EQ(KeptTaskMemoryBlocks(), 0u);
  }
  void TearDown() override { ReleaseThreadTaskMemory(); }
};

TEST_F(TaskMemoryReuse, AFreedLargeBlockServesTheThreadsNextRequestOfAboutItsSize) {
  void* large = CoTaskMemAlloc(15 * kMiB);
  ASSERT_NE(large, nullptr);
  std::memset(large, 0xAB, 15 * kMiB);
  CoTaskMemFree(large);
  EXPECT_EQ(KeptTaskMemoryBlocks(), 1u);
  // Twice the request at most: a 15 MiB block does not serve 4 MiB.
  void* smaller = CoTaskMemAlloc(4 * kMiB);
  EXPECT_NE(smaller, large);
  void* again = CoTaskMemAlloc(15 * kMiB - 100);
  EXPECT_EQ(again, large);
  EXPECT_EQ(KeptTaskMemoryBlocks(), 0u);
  // A kept block is an ordinary heap block.
  again = CoTaskMemRealloc(again, 20 * kMiB);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(static_cast<unsigned char*>(again)[15 * kMiB - 101], 0xAB);
  CoTaskMemFree(again);
  CoTaskMemFree(smaller);
  EXPECT_EQ(KeptTaskMemoryBlocks(), 2u);
}

TEST_F(TaskMemoryReuse, OnlyAFewBlocksOfTheLargeSizesAreKept) {
  CoTaskMemFree(CoTaskMemAlloc(kMiB - 4096));  // small: freed at once
  CoTaskMemFree(CoTaskMemAlloc(64 * kMiB));     // beyond what is kept
  EXPECT_EQ(KeptTaskMemoryBlocks(), 0u);
  std::vector<void*> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(CoTaskMemAlloc(2 * kMiB));
  for (void* block : blocks) CoTaskMemFree(block);
  EXPECT_EQ(KeptTaskMemoryBlocks(), 4u);
  ReleaseThreadTaskMemory();
  EXPECT_EQ(KeptTaskMemoryBlocks(), 0u);
}

TEST_F(TaskMemoryReuse, AThreadGivesItsBlocksBackWhenItEnds) {
  std::thread worker([] {
    CoTaskMemFree(CoTaskMemAlloc(3 * kMiB));
    EXPECT_EQ(KeptTaskMemoryBlocks(), 1u);
  });
  worker.join();
  EXPECT_EQ(KeptTaskMemoryBlocks(), 0u);
}

// A thread's handle is signalled once its blocks are back, not whenever its
// thread-local objects happen to be destroyed after that: a host that waits
// for the camera threads to end and then counts its memory finds it given
// back. The worker's last thread-local object holds its exit open until the
// test has counted. (The event stays open: the worker may still be on its
// way out when the test ends.)
HANDLE g_counted = CreateEventA(nullptr, TRUE, FALSE, nullptr);

UINT KeepABlockAndLinger(LPVOID) {
  CoTaskMemFree(CoTaskMemAlloc(3 * kMiB));
  struct Lingering {
    ~Lingering() { WaitForSingleObject(g_counted, 60000); }
  };
  thread_local Lingering lingering;
  (void)lingering;
  return KeptTaskMemoryBlocks() == 1 ? 0 : 1;
}

TEST_F(TaskMemoryReuse, AThreadsHandleIsSignalledOnceItsBlocksAreBack) {
  ResetEvent(g_counted);
  CWinThread* worker = AfxBeginThread(KeepABlockAndLinger, nullptr, THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_NE(worker, nullptr);
  HANDLE handle = lumacord::platform::RetainHandle(worker->m_hThread);
  worker->ResumeThread();
  ASSERT_EQ(WaitForSingleObject(handle, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(KeptTaskMemoryBlocks(), 0u);
  SetEvent(g_counted);
  DWORD code = 2;
  EXPECT_TRUE(GetExitCodeThread(handle, &code));
  EXPECT_EQ(code, 0u) << "the worker kept no block";
  CloseHandle(handle);
}

// GetMessageA keeps the blocks while messages wait, and gives them back once
// it has waited a while for one.
TEST_F(TaskMemoryReuse, TheMessageLoopGivesTheBlocksBackWhenItWaits) {
  const DWORD self = GetCurrentThreadId();
  MSG msg{};
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue
  CoTaskMemFree(CoTaskMemAlloc(3 * kMiB));
  ASSERT_TRUE(PostThreadMessageA(self, WM_USER, 1, 0));
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_EQ(KeptTaskMemoryBlocks(), 1u);

  // The message that ends the wait is posted once the blocks are back.
  std::thread poster([self] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (KeptTaskMemoryBlocks() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    PostThreadMessageA(self, WM_USER, 2, 0);
  });
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  poster.join();
  EXPECT_EQ(msg.wParam, 2u);
  EXPECT_EQ(KeptTaskMemoryBlocks(), 0u);
}

// Allocations and reallocations count, on any thread; smaller ones after the
// largest do not lower it, and a reset starts over.
TEST(LargestTaskMemoryBlock, IsTheLargestRequestSinceTheReset) {
  ResetLargestTaskMemoryBlock();
  EXPECT_EQ(LargestTaskMemoryBlock(), 0u);
  void* block = CoTaskMemAlloc(1000);
  EXPECT_EQ(LargestTaskMemoryBlock(), 1000u);
  block = CoTaskMemRealloc(block, 5000);
  EXPECT_EQ(LargestTaskMemoryBlock(), 5000u);
  std::thread([] { CoTaskMemFree(CoTaskMemAlloc(7000)); }).join();
  EXPECT_EQ(LargestTaskMemoryBlock(), 7000u);
  block = CoTaskMemRealloc(block, 10);
  CoTaskMemFree(CoTaskMemAlloc(20));
  EXPECT_EQ(LargestTaskMemoryBlock(), 7000u);
  CoTaskMemFree(block);
  ResetLargestTaskMemoryBlock();
  EXPECT_EQ(LargestTaskMemoryBlock(), 0u);
}

}  // namespace
