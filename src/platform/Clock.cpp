#include "lumacord/platform/Clock.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <utility>

#include "platform/ObserverSlot.h"

namespace lumacord::platform {
namespace {

std::atomic<double> g_sleepScale{1.0};
std::atomic<double> g_waitScale{1.0};
// Milliseconds that scaled sleeps skipped; added to the tick count.
std::atomic<ULONGLONG> g_skippedMs{0};

// Never destroyed: threads may sleep or read the time during exit.
platform_detail::ObserverSlot<Clock::SleepObserver>& observerSlot() {
  static auto* slot = new platform_detail::ObserverSlot<Clock::SleepObserver>;
  return *slot;
}
platform_detail::ObserverSlot<Clock::WallClock>& wallClockSlot() {
  static auto* slot = new platform_detail::ObserverSlot<Clock::WallClock>;
  return *slot;
}

// The origin of the tick count: the first time anyone reads the clock.
std::chrono::steady_clock::time_point origin() {
  static const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  return start;
}

double sanitise(double scale) { return std::isfinite(scale) && scale > 0.0 ? scale : 0.0; }

}  // namespace

void Clock::SetSleepScale(double scale) { g_sleepScale.store(sanitise(scale)); }
double Clock::GetSleepScale() { return g_sleepScale.load(); }
void Clock::SetWaitScale(double scale) { g_waitScale.store(sanitise(scale)); }
double Clock::GetWaitScale() { return g_waitScale.load(); }

Clock::SleepObserver Clock::SetSleepObserver(SleepObserver observer) {
  return observerSlot().Replace(std::move(observer));
}

void Clock::Sleep(DWORD ms) {
  if (const std::shared_ptr<const SleepObserver> observer = observerSlot().Current()) (*observer)(ms);

  const double scale = g_sleepScale.load();
  if (ms == INFINITE && scale > 0.0) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  const double scaled = static_cast<double>(ms) * scale;
  const ULONGLONG slept = static_cast<ULONGLONG>(std::min(scaled, static_cast<double>(ms)));
  if (slept < ms) g_skippedMs.fetch_add(ms - slept);
  if (scaled <= 0.0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(scaled));
}

ULONGLONG Clock::TickCount64() {
  const auto real = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - origin());
  return static_cast<ULONGLONG>(real.count()) + g_skippedMs.load();
}

DWORD Clock::TickCount() { return static_cast<DWORD>(TickCount64()); }

std::chrono::steady_clock::time_point Clock::WaitDeadline(DWORD ms) {
  const auto now = std::chrono::steady_clock::now();
  if (ms == INFINITE) return std::chrono::steady_clock::time_point::max();
  const double scaled = static_cast<double>(ms) * g_waitScale.load();
  return now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                   std::chrono::duration<double, std::milli>(scaled));
}

Clock::WallClock Clock::SetWallClock(WallClock source) { return wallClockSlot().Replace(std::move(source)); }

std::chrono::system_clock::time_point Clock::WallTime() {
  if (std::shared_ptr<const WallClock> source = wallClockSlot().Current()) return (*source)();
  return std::chrono::system_clock::now();
}

ScopedFastClock::ScopedFastClock(double sleepScale, double waitScale, Clock::SleepObserver observer)
    : m_previousSleepScale(Clock::GetSleepScale()), m_previousWaitScale(Clock::GetWaitScale()) {
  Clock::SetSleepScale(sleepScale);
  Clock::SetWaitScale(waitScale);
  m_previousObserver = Clock::SetSleepObserver(std::move(observer));
}

ScopedFastClock::~ScopedFastClock() {
  Clock::SetSleepObserver(std::move(m_previousObserver));
  Clock::SetWaitScale(m_previousWaitScale);
  Clock::SetSleepScale(m_previousSleepScale);
}

ScopedWallClock::ScopedWallClock(Clock::WallClock source)
    : m_previousSource(Clock::SetWallClock(std::move(source))) {}

ScopedWallClock::~ScopedWallClock() { Clock::SetWallClock(std::move(m_previousSource)); }

}  // namespace lumacord::platform

void Sleep(DWORD dwMilliseconds) { lumacord::platform::Clock::Sleep(dwMilliseconds); }
DWORD GetTickCount() { return lumacord::platform::Clock::TickCount(); }
ULONGLONG GetTickCount64() { return lumacord::platform::Clock::TickCount64(); }
