// Ctrl-C (SIGINT) and SIGTERM while a subcommand runs.
//
// While an InterruptScope lives, the first such signal only asks the running
// subcommand to stop: Requested() turns true and Fd() becomes readable, so
// a loop waiting in poll() wakes up and ends its work cleanly. A second
// signal ends the process the default way. The scope restores the previous
// handlers when it ends. One scope at a time, on the host thread.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace lumacord::cli {

class InterruptScope {
 public:
  InterruptScope();
  ~InterruptScope();
  InterruptScope(const InterruptScope&) = delete;
  InterruptScope& operator=(const InterruptScope&) = delete;

  // Whether a stop was asked for since the scope began.
  static bool Requested();
  // Readable once a stop was asked for (-1 when no descriptor could be made).
  static int Fd();
};

// Runs a function on a thread of its own as soon as a stop is asked for
// (at once when it was asked for already) while the watcher lives: for a
// host thread that waits inside a call it cannot leave, such as a download,
// to have something done meanwhile from another thread. With `again`, the
// function runs once more every `again` until the watcher ends (to reach
// work that begins after the stop was asked for); with `after`, not before
// that much time has passed since the watcher began (to give a call the
// time its first steps need). It runs only on the watcher's thread, and the
// destructor waits for the run in progress to end. Create and destroy the
// watcher on one thread, inside an InterruptScope.
class InterruptWatcher {
 public:
  explicit InterruptWatcher(std::function<void()> onInterrupt,
                            std::chrono::milliseconds again = std::chrono::milliseconds(0),
                            std::chrono::milliseconds after = std::chrono::milliseconds(0));
  ~InterruptWatcher();
  InterruptWatcher(const InterruptWatcher&) = delete;
  InterruptWatcher& operator=(const InterruptWatcher&) = delete;

 private:
  std::function<void()> m_onInterrupt;
  int m_stop[2] = {-1, -1};  // a pipe: written when the watcher is to end
  std::thread m_thread;
};

}  // namespace lumacord::cli
