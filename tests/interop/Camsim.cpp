/*
 * Builds the command lines for the programs the tests run and manages one simulator process.
 * Construction starts the process on loopback and takes the port from the line it prints. A port
 * of 0 is the shared sign that nothing is being served, both after a failed start and after a
 * stop. Tests therefore check for serving before they connect, and read the port before stopping
 * if they want to reuse it.
 */
#include "Camsim.h"

#include <cstdlib>

namespace lumacord::interop {

std::string CamsimPath() {
  if (const char* path = std::getenv("LUMACORD_CAMSIM")) return path;
  return LUMACORD_CAMSIM_PATH;
}

const char* CliPath() {
#ifdef LUMACORD_CLI_PATH
  return LUMACORD_CLI_PATH;
#else
  return nullptr;
#endif
}

ChildOptions LumacordOptions(const std::string& address, const std::vector<std::string>& args) {
  ChildOptions options;
  options.args = {CliPath(), "--ptpip", address};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.environment.push_back("LUMACORD_SIM_CAMERAS=");
  return options;
}

ChildOptions GphotoOptions(uint16_t port, const std::string& home, const std::vector<std::string>& args) {
  ChildOptions options;
  const std::string address = "ptpip:127.0.0.1:" + std::to_string(port) + ":" + std::to_string(port);
  options.args = {"gphoto2", "--port", address, "--camera", "PTP/IP Camera"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  options.environment = {"HOME=" + home, "LC_ALL=C", "LANG=C"};
  return options;
}

Camsim::Camsim(std::vector<std::string> args, uint16_t port) {
  ChildOptions options;
  options.args = {CamsimPath(), "--listen", "127.0.0.1:" + std::to_string(port)};
  options.args.insert(options.args.end(), args.begin(), args.end());
  process_ = std::make_unique<ChildProcess>(std::move(options));
  const std::optional<std::string> line = process_->WaitForLine(" on 127.0.0.1:", std::chrono::seconds(30));
  if (!line || line->find("serving") == std::string::npos) return;
  port_ = static_cast<uint16_t>(std::stoi(line->substr(line->rfind(':') + 1)));
}

std::optional<int> Camsim::Stop(int signal) {
  process_->Signal(signal);
  std::optional<int> status = process_->Wait(std::chrono::seconds(30));
  port_ = 0;
  return status;
}

}  // namespace lumacord::interop
