#include "lumacord/platform/Time.h"

#include <sys/time.h>

#include <vector>

namespace {

void Fill(LPSYSTEMTIME out, bool utc) {
  if (out == nullptr) return;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::tm parts{};
  if (utc) {
    gmtime_r(&now.tv_sec, &parts);
  } else {
    localtime_r(&now.tv_sec, &parts);
  }
  out->wYear = static_cast<WORD>(parts.tm_year + 1900);
  out->wMonth = static_cast<WORD>(parts.tm_mon + 1);
  out->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
  out->wDay = static_cast<WORD>(parts.tm_mday);
  out->wHour = static_cast<WORD>(parts.tm_hour);
  out->wMinute = static_cast<WORD>(parts.tm_min);
  // A leap second (60) is shown as 59, as the platform's record cannot hold it.
  out->wSecond = static_cast<WORD>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  out->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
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

std::string FormatLocalTime(const char* format) { return FormatTime(format, std::time(nullptr)); }

}  // namespace lumacord::platform
