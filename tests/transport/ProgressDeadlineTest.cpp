// The deadline only progress moves: once-only steps and data at or above the
// floor start the stall limit anew; a trickle below the floor never does.
#include <gtest/gtest.h>

#include "transport/ProgressDeadline.h"

namespace lumacord::transport {
namespace {

using namespace std::chrono_literals;
using Clock = ProgressDeadline::Clock;

TEST(ProgressDeadline, OnlyProgressMovesTheDeadline) {
  const Clock::time_point t0{};
  ProgressDeadline deadline(30s, t0);
  EXPECT_EQ(30u * kStallFloorBytesPerSecond, deadline.Share());
  EXPECT_EQ(t0 + 30s, deadline.Due());
  EXPECT_FALSE(deadline.Passed(t0 + 29s));
  EXPECT_TRUE(deadline.Passed(t0 + 30s));

  deadline.Advance(t0 + 10s);
  EXPECT_EQ(t0 + 40s, deadline.Due());
  // Data short of the share leaves it where it is; the share in all moves it.
  deadline.Count(deadline.Share() - 1, t0 + 20s);
  EXPECT_EQ(t0 + 40s, deadline.Due());
  deadline.Count(1, t0 + 25s);
  EXPECT_EQ(t0 + 55s, deadline.Due());
  // What was counted before counts no more.
  deadline.Count(deadline.Share() - 1, t0 + 30s);
  EXPECT_EQ(t0 + 55s, deadline.Due());
}

TEST(ProgressDeadline, DataBelowTheFloorIsAStallAndDataAboveItIsNot) {
  struct Case {
    const char* what;
    uint64_t bytes;  // every `every`
    Clock::duration every;
    bool stalls;
  };
  const Case cases[] = {
      {"a byte every two seconds", 1, 2s, true},
      {"half the floor", kStallFloorBytesPerSecond / 2, 1s, true},
      {"just above the floor", kStallFloorBytesPerSecond + 100, 1s, false},
      {"twice the floor in bursts", 4 * kStallFloorBytesPerSecond, 2s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Clock::time_point t0{};
    ProgressDeadline deadline(30s, t0);
    Clock::time_point now = t0;
    bool stalled = false;
    while (now < t0 + 600s && !stalled) {
      now += c.every;
      stalled = deadline.Passed(now);
      deadline.Count(c.bytes, now);
    }
    EXPECT_EQ(c.stalls, stalled) << "at " << std::chrono::duration_cast<std::chrono::seconds>(now - t0).count() << " s";
  }
}

TEST(ProgressDeadline, ASmallLimitHasASmallShare) {
  EXPECT_EQ(kStallFloorBytesPerSecond / 2, ProgressDeadline(500ms).Share());
  EXPECT_EQ(1u, ProgressDeadline(0ms).Share());
}

}  // namespace
}  // namespace lumacord::transport
