// One process-wide observer function that tests install and the platform
// layer calls (the clock's sleep observer and time of day, the file
// layer's sync observer).
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace lumacord::platform_detail {

// Any thread may replace the observer or take it; a caller keeps the
// observer it took alive while it runs it, so replacing one meanwhile never
// destroys it under a running call. A slot is meant to be a function-local
// static that is never destroyed, as threads may still call it during exit.
template <class Observer>
class ObserverSlot {
 public:
  // Installs `observer` (an empty one removes it) and returns the previous.
  Observer Replace(Observer observer) {
    std::shared_ptr<const Observer> next;
    if (observer) next = std::make_shared<const Observer>(std::move(observer));
    std::lock_guard<std::mutex> guard(m_lock);
    std::shared_ptr<const Observer> previous = std::exchange(m_observer, std::move(next));
    return previous ? *previous : Observer();
  }
  // The current observer, or null.
  std::shared_ptr<const Observer> Current() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_observer;
  }

 private:
  std::mutex m_lock;
  std::shared_ptr<const Observer> m_observer;
};

}  // namespace lumacord::platform_detail
