// lumacord-camsim as the interoperation tests run it: on a loopback port
// (a free one unless given), started and stopped by the test.
#pragma once

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Machine.h"

namespace lumacord::interop {

// The program's path (the build's, or LUMACORD_CAMSIM when set).
std::string CamsimPath();
// The lumacord command's path (the build's), or null where it is not built.
const char* CliPath();
// How to run `lumacord --ptpip ADDRESS args...` with that camera only (no
// simulated ones from the environment).
ChildOptions LumacordOptions(const std::string& address, const std::vector<std::string>& args);
// How to run gphoto2 against the camera on this loopback port, as a generic
// PTP/IP camera, with its settings under `home` (so that each test's start
// anew) and its numbers written the C way.
ChildOptions GphotoOptions(uint16_t port, const std::string& home, const std::vector<std::string>& args);

class Camsim {
 public:
  // Starts it with `args` and --listen 127.0.0.1:PORT and waits for its
  // "serving" line.
  explicit Camsim(std::vector<std::string> args, uint16_t port = 0);
  bool Serving() const { return port_ != 0; }
  uint16_t Port() const { return port_; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Signals it and waits for its exit; the exit status.
  std::optional<int> Stop(int signal = SIGTERM);
  std::string Output() { return process_->Output(); }
  ChildProcess& process() { return *process_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  uint16_t port_ = 0;
};

}  // namespace lumacord::interop
