/// \file
/// Wall-clock time: the calendar record of the camera API and strftime-style
/// formatting.
///
/// These read the time of day of the platform clock (Clock::WallTime): the
/// real time unless a test set the clock's source, so file names and log lines
/// carry the actual date. Thread-safe.
#pragma once

#include <ctime>
#include <string>

#include "lumacord/Export.h"
#include "lumacord/platform/Types.h"

/// A calendar time broken into fields, 16 bytes as on the platform the API was
/// designed for. wDayOfWeek counts from Sunday = 0; wMonth from January = 1.
struct SYSTEMTIME {
  WORD wYear;  ///< the year, e.g. 2026
  WORD wMonth;  ///< the month, 1 to 12
  WORD wDayOfWeek;  ///< the day of the week, Sunday = 0
  WORD wDay;  ///< the day of the month, 1 to 31
  WORD wHour;  ///< the hour, 0 to 23
  WORD wMinute;  ///< the minute, 0 to 59
  WORD wSecond;  ///< the second, 0 to 59
  WORD wMilliseconds;  ///< the millisecond, 0 to 999
};
/// A pointer to a SYSTEMTIME.
typedef SYSTEMTIME* LPSYSTEMTIME;
static_assert(sizeof(SYSTEMTIME) == 16);

/// The current time in UTC, to the millisecond. A null pointer is ignored.
LUMACORD_API void GetSystemTime(LPSYSTEMTIME time);
/// The current time in the process's local time zone, to the millisecond.
LUMACORD_API void GetLocalTime(LPSYSTEMTIME time);

namespace lumacord::platform {

/// strftime of the given moment in local time (utc false) or UTC. Returns the
/// empty string for a null format or an expansion longer than 4 KiB.
LUMACORD_API std::string FormatTime(const char* format, std::time_t when, bool utc = false);
/// strftime of the current local time.
LUMACORD_API std::string FormatLocalTime(const char* format);

}  // namespace lumacord::platform
