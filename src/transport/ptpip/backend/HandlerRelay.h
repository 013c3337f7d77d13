// Hands a transport's events and its removal to the handlers installed with
// PtpTransport::SetHandlers, on a thread of its own, with that member's
// guarantees: one call at a time, in the order posted, the removal at most
// once and after every event posted before it, a removal posted before the
// handlers existed reported to them when they come, and no call of replaced
// handlers running or starting once Set returns (unless Set runs inside a
// handler, which it then does not wait for).
//
// Threads: every member may be called from any thread.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "transport/SerialTaskThread.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::transport {

class HandlerRelay {
 public:
  HandlerRelay();
  // Stop()s.
  ~HandlerRelay();
  HandlerRelay(const HandlerRelay&) = delete;
  HandlerRelay& operator=(const HandlerRelay&) = delete;

  void Set(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onRemoved);
  void PostEvent(const ptp::Event& event);
  void PostRemoval();
  // No handler is called after Stop returns (except the one Stop is called
  // from). Idempotent.
  void Stop();

 private:
  struct State;
  // Runs on the relay's thread: picks the call under the lock, makes it outside.
  static void Call(const std::shared_ptr<State>& state, const std::function<std::function<void()>()>& pick);

  std::shared_ptr<State> state_;
  SerialTaskThread thread_;
};

}  // namespace lumacord::transport
