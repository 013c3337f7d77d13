// The command's exit codes and the error that ends a subcommand.
#pragma once

#include <stdexcept>
#include <string>

#include "lumacord/platform/Types.h"

namespace lumacord::cli {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,       // a camera command or a file operation failed
  kExitUsage = 2,        // the command line or an input file is wrong
  kExitNoCamera = 3,     // no camera found, or none with the given device ID
  kExitInterrupted = 130 // ended by Ctrl-C before the work was done
};

// Ends the running subcommand: Run prints the message (naming the camera and
// the device's error code when there are any) and exits with exitCode.
class CommandError : public std::runtime_error {
 public:
  explicit CommandError(int exitCode, const std::string& message, std::string deviceId = {}, DWORD errorCode = 0)
      : std::runtime_error(message), m_exitCode(exitCode), m_deviceId(std::move(deviceId)), m_errorCode(errorCode) {}

  int ExitCode() const { return m_exitCode; }
  const std::string& DeviceId() const { return m_deviceId; }
  DWORD ErrorCode() const { return m_errorCode; }

 private:
  int m_exitCode;
  std::string m_deviceId;
  DWORD m_errorCode;
};

// The error that ends a subcommand stopped by Ctrl-C or SIGTERM during `what`.
inline CommandError InterruptedError(const std::string& what) {
  return CommandError(kExitInterrupted, what + " was interrupted");
}

}  // namespace lumacord::cli
