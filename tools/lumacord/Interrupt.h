// Ctrl-C (SIGINT) and SIGTERM while a subcommand runs.
//
// While an InterruptScope lives, the first such signal only asks the running
// subcommand to stop: Requested() turns true and Fd() becomes readable, so
// a loop waiting in poll() wakes up and ends its work cleanly. A second
// signal ends the process the default way. The scope restores the previous
// handlers when it ends. One scope at a time, on the host thread.
#pragma once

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

}  // namespace lumacord::cli
