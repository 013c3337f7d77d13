#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Sync.h"

namespace {

using lumacord::platform::Clock;
using lumacord::platform::ScopedFastClock;

// Collects requested sleeps from any thread.
struct SleepLog {
  std::mutex lock;
  std::vector<DWORD> requests;
  Clock::SleepObserver Observer() {
    return [this](DWORD ms) {
      std::lock_guard<std::mutex> guard(lock);
      requests.push_back(ms);
    };
  }
};

TEST(ClockTest, ObserverSeesEveryRequestedSleepWithoutWaitingForIt) {
  SleepLog log;
  ScopedFastClock fast(0.0, 1.0, log.Observer());
  // An hour-long pause per call: the test only finishes because sleeps are fast.
  std::thread sleeper([] {
    for (int i = 0; i < 5; ++i) Sleep(3600000);
  });
  sleeper.join();
  Sleep(35);
  EXPECT_EQ(log.requests, (std::vector<DWORD>{3600000, 3600000, 3600000, 3600000, 3600000, 35}));
}

TEST(ClockTest, TickCountAdvancesByTheRequestedDurationOfFastSleeps) {
  ScopedFastClock fast;
  const ULONGLONG before = GetTickCount64();
  for (int i = 0; i < 5; ++i) Sleep(1000);
  EXPECT_GE(GetTickCount64() - before, 5000u);
}

TEST(ClockTest, ScopedFastClockRestoresScalesAndObserver) {
  SleepLog outer;
  {
    ScopedFastClock first(0.0, 1.0, outer.Observer());
    {
      ScopedFastClock second(0.5, 0.25);
      EXPECT_EQ(Clock::GetSleepScale(), 0.5);
      EXPECT_EQ(Clock::GetWaitScale(), 0.25);
      Sleep(0);  // seen by nobody: the inner clock has no observer
    }
    EXPECT_EQ(Clock::GetSleepScale(), 0.0);
    EXPECT_EQ(Clock::GetWaitScale(), 1.0);
    Sleep(7);
  }
  EXPECT_EQ(Clock::GetSleepScale(), 1.0);
  EXPECT_EQ(Clock::GetWaitScale(), 1.0);
  EXPECT_EQ(outer.requests, std::vector<DWORD>{7});
}

TEST(ClockTest, ScalesRejectNegativeAndNonFiniteValues) {
  ScopedFastClock restore(1.0, 1.0);
  const double cases[] = {-1.0, std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
  for (double value : cases) {
    Clock::SetSleepScale(value);
    Clock::SetWaitScale(value);
    EXPECT_EQ(Clock::GetSleepScale(), 0.0) << value;
    EXPECT_EQ(Clock::GetWaitScale(), 0.0) << value;
  }
}

TEST(ClockTest, ZeroWaitScaleTurnsTimedWaitsIntoPolls) {
  ScopedFastClock fast(0.0, 0.0);
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 3600000), WAIT_TIMEOUT);
  SetEvent(event);
  EXPECT_EQ(WaitForSingleObject(event, 3600000), WAIT_OBJECT_0);
  CloseHandle(event);
}

TEST(ClockTest, InfiniteWaitIsNotScaled) {
  ScopedFastClock fast(0.0, 0.0);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread setter([event] { SetEvent(event); });
  EXPECT_EQ(WaitForSingleObject(event, INFINITE), WAIT_OBJECT_0);
  setter.join();
  CloseHandle(event);
}

}  // namespace
