#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Time.h"

using lumacord::platform::FormatLocalTime;
using lumacord::platform::FormatTime;

namespace {

bool SameSecond(const SYSTEMTIME& st, const std::tm& tm) {
  return st.wYear == tm.tm_year + 1900 && st.wMonth == tm.tm_mon + 1 && st.wDay == tm.tm_mday &&
         st.wDayOfWeek == tm.tm_wday && st.wHour == tm.tm_hour && st.wMinute == tm.tm_min &&
         st.wSecond == tm.tm_sec;
}

// The precise wall clock's second. (std::time reads the coarse clock, which
// may still show the last second for a few milliseconds after a new one began.)
std::time_t PreciseSecond() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec;
}

// Reads the record between two clock readings that fall in the same second
// (retrying until they do), then compares it to that second's broken-down time.
void ExpectCurrent(void (*get)(LPSYSTEMTIME), std::tm* (*breakDown)(const std::time_t*, std::tm*)) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::time_t before = PreciseSecond();
    SYSTEMTIME st{};
    get(&st);
    std::time_t after = PreciseSecond();
    if (before != after) continue;
    std::tm tm{};
    breakDown(&before, &tm);
    EXPECT_TRUE(SameSecond(st, tm)) << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour << ":"
                                    << st.wMinute << ":" << st.wSecond;
    EXPECT_LT(st.wMilliseconds, 1000);
    return;
  }
  FAIL() << "clock never stayed within one second";
}

TEST(TimeTest, SystemTimeIsUtc) { ExpectCurrent(GetSystemTime, gmtime_r); }

TEST(TimeTest, LocalTimeIsLocal) { ExpectCurrent(GetLocalTime, localtime_r); }

// The calls read the platform clock's time of day; once the test's source
// goes, the real time again.
TEST(TimeTest, CallsReadTheTimeOfDayOfThePlatformClock) {
  const std::time_t when = 1709647629;  // 2024-03-05 14:07:09 UTC
  {
    const lumacord::platform::ScopedWallClock clock(
        [when] { return std::chrono::system_clock::from_time_t(when) + std::chrono::milliseconds(42); });
    std::tm utc{}, local{};
    gmtime_r(&when, &utc);
    localtime_r(&when, &local);
    SYSTEMTIME st{};
    GetSystemTime(&st);
    EXPECT_TRUE(SameSecond(st, utc));
    EXPECT_EQ(st.wMilliseconds, 42);
    GetLocalTime(&st);
    EXPECT_TRUE(SameSecond(st, local));
    EXPECT_EQ(st.wMilliseconds, 42);
    EXPECT_EQ(FormatLocalTime("%Y-%m-%d %H:%M:%S"), FormatTime("%Y-%m-%d %H:%M:%S", when));
  }
  ExpectCurrent(GetSystemTime, gmtime_r);
}

TEST(TimeTest, NullRecordIsIgnored) {
  GetSystemTime(nullptr);
  GetLocalTime(nullptr);
}

TEST(TimeTest, Formatting) {
  const std::time_t when = 1709647629;  // 2024-03-05 14:07:09 UTC
  EXPECT_EQ(FormatTime("%Y-%m-%d %H:%M:%S", when, true), "2024-03-05 14:07:09");
  EXPECT_EQ(FormatTime("_%Y%m%d", when, true), "_20240305");
  EXPECT_EQ(FormatTime("", when, true), "");
  EXPECT_EQ(FormatTime(nullptr, when, true), "");
  std::string big(3000, 'x');
  EXPECT_EQ(FormatTime(big.c_str(), when, true), big);
  EXPECT_EQ(FormatTime((big + big).c_str(), when, true), "");  // over the bound

  std::tm local{};
  localtime_r(&when, &local);
  char expected[32];
  std::strftime(expected, sizeof expected, "%Y%m%d%H", &local);
  EXPECT_EQ(FormatTime("%Y%m%d%H", when), expected);

  std::string before = FormatTime("%Y%m%d", std::time(nullptr));
  std::string now = FormatLocalTime("%Y%m%d");
  std::string after = FormatTime("%Y%m%d", std::time(nullptr));
  EXPECT_TRUE(now == before || now == after) << now;
}

}  // namespace
