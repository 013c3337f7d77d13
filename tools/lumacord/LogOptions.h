// The command's log: --log FILE writes it through CLogFile, --verbose to
// standard error. It holds the command line, the cameras found, every
// warning and error the command reported (the failed step, the device's
// error code and the camera's answer) and the exit code, each line with its
// time. The file also holds the library's protocol trace (a "PTP" line per
// transaction: operation, parameters, response, bytes, time); standard
// error shows it with --verbose given twice.
//
// No secret reaches it: what is logged is the command's own messages, which
// never carry a profile's encryption key or FTP password or the wireless
// password, the command line, which cannot hold them (the password is
// read from a file or the terminal, keys from a profile file), and the
// trace, which has the sizes of data phases, never their bytes.
//
// One CommandLog at a time, made by Run for its whole run; Write may be
// called from any thread meanwhile (a Ctrl-C watcher warns too) and does
// nothing when there is no log.
#pragma once

#include <memory>
#include <mutex>
#include <ostream>
#include <string>

#include "lumacord/CLogFile.h"

namespace lumacord::cli {

class CommandLog {
 public:
  enum Level { kInfo = 0, kWarning = 1, kError = 2 };

  // file: empty for none; verbose: the lines also go to `err` (1: the
  // command's own, 2: the protocol trace too). Throws CommandError
  // (kExitFileError) when the file cannot be written.
  CommandLog(const std::string& file, int verbose, std::ostream& err);
  ~CommandLog();
  CommandLog(const CommandLog&) = delete;
  CommandLog& operator=(const CommandLog&) = delete;

  // Adds a line. `shown`: the user saw the text on standard error already,
  // so --verbose does not print it again.
  static void Write(Level level, const std::string& text, bool shown = false);

 private:
  void Add(Level level, const std::string& text, bool shown);
  // The library's trace receiver (CameraManager::SetProtocolTrace).
  static void TraceLine(const char* deviceId, const char* line, void* context);

  std::mutex m_lock;
  std::unique_ptr<CLogFile> m_file;  // null without --log
  std::string m_path;
  bool m_fileFailed = false;  // a line could not be written: said once
  bool m_verbose;
  bool m_traceShown;  // trace lines go to `err` too
  bool m_tracing = false;
  std::ostream& m_err;
};

}  // namespace lumacord::cli
