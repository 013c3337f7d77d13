/// \file
/// The one clock of the platform layer.
///
/// Every pause the library takes (Sleep) and every timed wait
/// (WaitForSingleObject, WaitForMultipleObjects, MsgWaitForMultipleObjects)
/// goes through this clock, and GetTickCount reads it. By default it runs at
/// real speed: the library's own behaviour keeps its real durations.
///
/// Tests make it run faster without touching the code under test:
///   - the sleep scale multiplies every requested Sleep; 0 makes Sleep return
///     after a yield, so a one-second retry or a 35 ms poll costs nothing;
///   - the wait scale multiplies the timeouts of timed waits (INFINITE stays
///     infinite; 0 turns every timed wait into a poll);
///   - the sleep observer sees every requested Sleep duration (unscaled) on
///     the sleeping thread before the pause, so a test can assert "five pauses
///     of 1000 ms" without waiting for them.
/// The two scales are separate on purpose: a test that needs a wait NOT to
/// expire (a completion wait that must see its event even on a loaded machine)
/// keeps real wait timeouts while sleeps run fast.
///
/// GetTickCount advances by the full requested duration of every Sleep, even
/// a scaled one, so code that measures elapsed time with GetTickCount around
/// its sleeps sees as much time pass as it would at real speed. It never goes
/// backwards.
///
/// The clock also tells the time of day (WallTime): GetSystemTime,
/// GetLocalTime and FormatLocalTime read it, so download names and log files
/// carry it. It is the real time unless a test gives it a source of its own
/// (SetWallClock, ScopedWallClock), for example a fixed instant just before
/// midnight. Sleeps do not move it.
///
/// All members may be called from any thread. Changing a scale affects sleeps
/// and waits that start afterwards. Set the observer while no thread of the
/// code under test sleeps (typically through ScopedFastClock at the start of a
/// test); the observer itself runs on whichever thread sleeps and must be
/// thread-safe.
#pragma once

#include <chrono>
#include <functional>

#include "lumacord/Export.h"
#include "lumacord/platform/Types.h"

namespace lumacord::platform {

/// The one clock of the platform layer: every Sleep, timed wait and tick count goes through it, so that tests can run
/// the system's pauses fast (see the file's description). Every member may be called from any thread.
class LUMACORD_API Clock {
 public:
  /// Called with the requested length of every Sleep (tests watch the pauses).
  using SleepObserver = std::function<void(DWORD requestedMs)>;
  /// A source of the time of day.
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  ///@{
  /// Factor applied to every Sleep (1.0 by default; negative values count as 0).
  static void SetSleepScale(double scale);
  static double GetSleepScale();
  ///@}
  ///@{
  /// Factor applied to the timeout of every timed wait (1.0 by default).
  static void SetWaitScale(double scale);
  static double GetWaitScale();
  ///@}
  /// Replaces the observer (an empty function removes it) and returns the
  /// previous one.
  static SleepObserver SetSleepObserver(SleepObserver observer);

  /// Pauses the calling thread for ms milliseconds times the sleep scale
  /// (Sleep(0) and a zero scale only yield). Sleep(INFINITE) at a non-zero
  /// scale never returns.
  static void Sleep(DWORD ms);
  ///@{
  /// Milliseconds since an arbitrary start, wrapping at 2^32.
  static DWORD TickCount();
  static ULONGLONG TickCount64();
  ///@}

  /// For the platform layer's waits: the point in time at which a wait of ms
  /// milliseconds (scaled) started now expires. INFINITE gives time_point::max().
  static std::chrono::steady_clock::time_point WaitDeadline(DWORD ms);

  /// Replaces the source of the time of day (an empty function restores the
  /// real time) and returns the previous one. The source runs on whichever
  /// thread asks for the time and must be thread-safe.
  static WallClock SetWallClock(WallClock source);
  /// The time of day from the current source.
  static std::chrono::system_clock::time_point WallTime();
};

/// Sets the clock for the lifetime of the object and restores the previous
/// scales and observer when it ends. The default makes sleeps instantaneous
/// and keeps real wait timeouts.
class LUMACORD_API ScopedFastClock {
 public:
  /// Sets the sleep scale, the wait scale and the sleep observer (see Clock).
  explicit ScopedFastClock(double sleepScale = 0.0, double waitScale = 1.0,
                           Clock::SleepObserver observer = nullptr);
  ~ScopedFastClock();
  ScopedFastClock(const ScopedFastClock&) = delete;
  ScopedFastClock& operator=(const ScopedFastClock&) = delete;

 private:
  double m_previousSleepScale;
  double m_previousWaitScale;
  Clock::SleepObserver m_previousObserver;
};

/// Sets the source of the time of day for the lifetime of the object and
/// restores the previous source when it ends.
class LUMACORD_API ScopedWallClock {
 public:
  /// Sets source as the clock's time of day.
  explicit ScopedWallClock(Clock::WallClock source);
  ~ScopedWallClock();
  ScopedWallClock(const ScopedWallClock&) = delete;
  ScopedWallClock& operator=(const ScopedWallClock&) = delete;

 private:
  Clock::WallClock m_previousSource;
};

}  // namespace lumacord::platform

///@{
/// The platform names, going through the clock above.
LUMACORD_API void Sleep(DWORD dwMilliseconds);
LUMACORD_API DWORD GetTickCount();
LUMACORD_API ULONGLONG GetTickCount64();
///@}
