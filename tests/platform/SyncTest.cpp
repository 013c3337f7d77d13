#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "lumacord/platform/Sync.h"

namespace {

using lumacord::platform::OpenHandleCount;
using lumacord::platform::RetainHandle;

TEST(SyncTest, ManualResetEventStaysSetForEveryWaiterUntilReset) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::vector<std::thread> waiters;
  std::atomic<int> released{0};
  for (int i = 0; i < 4; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++released;
    });
  }
  ASSERT_TRUE(SetEvent(event));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(released.load(), 4);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(SyncTest, AutoResetEventReleasesOneWaiterPerSet) {
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE progress = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++released;
      SetEvent(progress);
    });
  }
  for (int round = 1; round <= 3; ++round) {
    ASSERT_TRUE(SetEvent(event));
    ASSERT_EQ(WaitForSingleObject(progress, INFINITE), WAIT_OBJECT_0);
    // The released waiter consumed the signal: nothing is left for anyone else.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    EXPECT_EQ(released.load(), round);
  }
  for (auto& t : waiters) t.join();
  CloseHandle(event);
  CloseHandle(progress);
}

TEST(SyncTest, InitialStateAndTimeout) {
  HANDLE set = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  HANDLE unset = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(set, 0), WAIT_TIMEOUT);  // auto-reset consumed
  EXPECT_EQ(WaitForSingleObject(unset, 10), WAIT_TIMEOUT);
  CloseHandle(set);
  CloseHandle(unset);
}

TEST(SyncTest, InvalidHandlesFailEveryCall) {
  HANDLE closed = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  const HANDLE cases[] = {nullptr, closed, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x7FFFFFF0)};
  for (HANDLE h : cases) {
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED) << h;
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_FAILED) << h;
    EXPECT_FALSE(SetEvent(h)) << h;
    EXPECT_FALSE(ResetEvent(h)) << h;
    EXPECT_FALSE(CloseHandle(h)) << h;
    EXPECT_EQ(RetainHandle(h), nullptr) << h;
  }
}

TEST(SyncTest, WaitForMultipleObjectsAnyAndAll) {
  HANDLE a = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE c = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE all[] = {a, b, c};

  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_TIMEOUT);
  SetEvent(c);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);  // lowest signalled index
  // Not all signalled: nothing is consumed.
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);
  SetEvent(a);
  SetEvent(c);
  EXPECT_EQ(WaitForMultipleObjects(3, all, TRUE, 0), WAIT_OBJECT_0);
  // The auto-reset events were reset, the manual-reset one stays set.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);

  EXPECT_EQ(WaitForMultipleObjects(0, all, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, all, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForMultipleObjects(2, nullptr, FALSE, 0), WAIT_FAILED);
  HANDLE withBad[] = {b, nullptr};
  EXPECT_EQ(WaitForMultipleObjects(2, withBad, FALSE, 0), WAIT_FAILED);
  for (HANDLE h : all) CloseHandle(h);
}

TEST(SyncTest, WaitAllWakesWhenTheLastObjectIsSignalled) {
  HANDLE a = CreateEventA(nullptr, TRUE, TRUE, nullptr);
  HANDLE b = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE both[] = {a, b};
  std::thread setter([b] { SetEvent(b); });
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, INFINITE), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(a);
  CloseHandle(b);
}

TEST(SyncTest, RetainedHandleOutlivesTheOriginal) {
  const std::size_t baseline = OpenHandleCount();
  HANDLE original = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE kept = RetainHandle(original);
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept, original);
  EXPECT_EQ(OpenHandleCount(), baseline + 2);
  ASSERT_TRUE(CloseHandle(original));
  EXPECT_EQ(WaitForSingleObject(original, 0), WAIT_FAILED);
  ASSERT_TRUE(SetEvent(kept));
  EXPECT_EQ(WaitForSingleObject(kept, 0), WAIT_OBJECT_0);
  ASSERT_TRUE(CloseHandle(kept));
  EXPECT_EQ(OpenHandleCount(), baseline);
}

TEST(SyncTest, WaitInProgressKeepsItsObjectAliveWhenTheWaitedHandleIsClosed) {
  HANDLE waited = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE other = RetainHandle(waited);
  HANDLE started = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD result = WAIT_FAILED;
  std::thread waiter([&] {
    SetEvent(started);
    result = WaitForSingleObject(waited, INFINITE);
  });
  ASSERT_EQ(WaitForSingleObject(started, INFINITE), WAIT_OBJECT_0);
  // Whether the wait has begun or not, it must end: it either resolved the
  // handle before the close (and keeps the object) or fails after it.
  CloseHandle(waited);
  SetEvent(other);
  waiter.join();
  EXPECT_TRUE(result == WAIT_OBJECT_0 || result == WAIT_FAILED) << result;
  CloseHandle(other);
  CloseHandle(started);
}

TEST(SyncTest, ThreadIdsAreNonZeroStableAndUnique) {
  const DWORD mine = GetCurrentThreadId();
  EXPECT_NE(mine, 0u);
  EXPECT_EQ(GetCurrentThreadId(), mine);
  std::vector<DWORD> ids(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    threads.emplace_back([&ids, i] { ids[i] = GetCurrentThreadId(); });
  }
  for (auto& t : threads) t.join();
  std::set<DWORD> unique(ids.begin(), ids.end());
  unique.insert(mine);
  EXPECT_EQ(unique.size(), ids.size() + 1);
  EXPECT_EQ(unique.count(0), 0u);
}

}  // namespace
