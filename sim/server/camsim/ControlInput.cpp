/*
 * Polls standard input on a thread of its own, cuts the bytes into lines and hands each to the
 * callback, until the input ends or the destructor raises the stop flag.
 */
#include "sim/server/camsim/ControlInput.h"

#include <poll.h>
#include <unistd.h>

namespace lumacord::camsim {

// thread_ is the last member declared, so onLine_ and stop_ are already constructed when Read
// starts using them.
ControlInput::ControlInput(std::function<void(const std::string&)> onLine)
    : onLine_(std::move(onLine)), thread_([this] { Read(); }) {}

ControlInput::~ControlInput() {
  stop_ = true;
  thread_.join();
}

void ControlInput::Read() {
  std::string pending;
  char buffer[512];
  while (!stop_) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    // Waiting at most 200 ms lets the loop see stop_ while no input comes; a blocking read could
    // hold up the destructor's join indefinitely.
    const int ready = poll(&input, 1, 200);
    if (ready < 0) return;
    if (ready == 0) continue;
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) break;  // the input ended
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      std::string line = pending.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      onLine_(line);
    }
  }
  // A last line without a newline still counts when the input ends, but not when the object is
  // being destroyed.
  if (!pending.empty() && !stop_) onLine_(pending);
}

}  // namespace lumacord::camsim
