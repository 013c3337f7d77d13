#include "lumacord/platform/Time.h"

#include <chrono>
#include <vector>

#include "lumacord/platform/Clock.h"

namespace {

// The platform clock's time of day, in whole seconds and the milliseconds
// into the second.
std::time_t WallSeconds(int* millisecondsIntoSecond = nullptr) {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(lumacord::platform::Clock::WallTime().time_since_epoch());
  const seconds whole = floor<seconds>(sinceEpoch);
  if (millisecondsIntoSecond != nullptr) *millisecondsIntoSecond = static_cast<int>((sinceEpoch - whole).count());
  return static_cast<std::time_t>(whole.count());
}

void Fill(LPSYSTEMTIME out, bool utc) {
  if (out == nullptr) return;
  int milliseconds = 0;
  const std::time_t now = WallSeconds(&milliseconds);
  std::tm parts{};
  if (utc) {
    gmtime_r(&now, &parts);
  } else {
    localtime_r(&now, &parts);
  }
  out->wYear = static_cast<WORD>(parts.tm_year + 1900);
  out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  out->wDay = static_cast<WORD>(parts.tm_mday);
  out->wHour = static_cast<WORD>(parts.tm_hour);
  out->wMinute = static_cast<WORD>(parts.tm_min);
  // A leap second (60) is shown as 59, as the platform's record cannot hold it.
  out->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  out->wMilliseconds = static_cast<WORD>(milliseconds);
}

}  // namespace

void GetSystemTime(LPSYSTEMTIME time) { Fill(time, true); }

void GetLocalTime(LPSYSTEMTIME time) { Fill(time, false); }

namespace lumacord::platform {

std::string FormatTime(const char* format, std::time_t when, bool utc) {
  if (format == nullptr || *format == '\0') return {};
  std::tm parts{};
  if (utc) {
    gmtime_r(&when, &parts);
  } else {
    localtime_r(&when, &parts);
  }
  // strftime returns 0 both for "too small" and for an empty expansion; grow
  // up to a bound.
  for (size_t size = 64; size <= 4096; size *= 4) {
    std::vector<char> buf(size);
    size_t n = std::strftime(buf.data(), buf.size(), format, &parts);
    if (n > 0) return std::string(buf.data(), n);
  }
  return {};
}

std::string FormatLocalTime(const char* format) { return FormatTime(format, WallSeconds()); }

}  // namespace lumacord::platform
