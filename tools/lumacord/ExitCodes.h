// The command's exit codes and the error that ends a subcommand.
#pragma once

#include <stdexcept>
#include <string>

#include "lumacord/platform/Types.h"

namespace lumacord::cli {

// Listed for users in the program's --help footer (Cli.cpp) and the README.
enum ExitCode : int {
  kExitOk = 0,
  // A camera failed: it refused a command, its link was lost, or what it
  // delivered could not be used (a frame that is no JPEG picture, fewer
  // profiles than it announced).
  kExitFailed = 1,
  kExitUsage = 2,      // the command line or an input file is wrong
  kExitNoCamera = 3,   // no camera found, or none with the given device ID
  // A file or folder on this computer could not be made, read or written
  // (the file exists already, a full disk, a read-only folder, no permission).
  kExitFileError = 4,
  kExitInterrupted = 130  // ended by Ctrl-C or SIGTERM before the work was done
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
