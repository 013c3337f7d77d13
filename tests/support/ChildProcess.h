// A program a test starts: its output collected as it comes, waited for
// within limits, and ended with whatever it started when the test is done
// with it. The command, camsim, serve, interoperation and USB tests all run
// their programs through this.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumacord::test {

struct ChildOptions {
  std::vector<std::string> args;         // args[0]: a path, or a name searched in PATH
  std::vector<std::string> environment;  // NAME=VALUE, added to or replacing the test's own
  std::vector<std::string> unset;        // names of the test's variables the program does not get
  std::string folder;                    // its working folder; empty: the test's
  bool separateErrors = false;           // standard error kept apart (Errors()) instead of in Output()
};

class ChildProcess {
 public:
  // Starts the program in its own process group, with standard input from
  // /dev/null and no signal blocked. Throws std::runtime_error when it
  // cannot start.
  explicit ChildProcess(ChildOptions options);
  // Ends the process group (SIGTERM, SIGKILL after five seconds) unless the
  // program has exited, and reaps the program.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until `found` holds for the output so far; false when the output
  // ended or `limit` passed first.
  bool WaitFor(const std::function<bool(const std::string& output)>& found, std::chrono::milliseconds limit);
  // Waits until the output holds `text`.
  bool WaitForText(const std::string& text, std::chrono::milliseconds limit);
  // Waits for a line (or the unfinished last one, once the output ended)
  // containing `text`; that line, or nullopt.
  std::optional<std::string> WaitForLine(const std::string& text, std::chrono::milliseconds limit);
  // Waits until the output holds `prefix` followed by a word (up to a blank
  // or the end of a line); that word, or nullopt.
  std::optional<std::string> WaitForWordAfter(const std::string& prefix, std::chrono::milliseconds limit);
  // Waits until the program has closed its output (it ended, or closed it).
  bool WaitForOutputEnd(std::chrono::milliseconds limit);

  // Standard output, with standard error in the order it came unless kept apart.
  std::string Output() const;
  // Standard error when kept apart; empty otherwise.
  std::string Errors() const;

  // Signals the program alone (not what it started); nothing once it exited.
  void Signal(int signal);
  // Signals the program and whatever it started (the group outlives it).
  void SignalGroup(int signal);
  // Waits for the exit and then, within the same limit, for the rest of its
  // output: the exit status (128 + the signal when one ended it), or nullopt
  // when it had not exited in time.
  std::optional<int> Wait(std::chrono::milliseconds limit);

 private:
  void Read(int fd, std::string* into);

  pid_t m_pid = -1;
  std::optional<int> m_exit;
  std::vector<std::thread> m_readers;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  std::string m_output, m_errors;
  int m_openStreams = 0;
};

struct ChildResult {
  std::optional<int> exitCode;  // nullopt: it did not end within the limit and was killed
  std::string out;
  std::string err;  // with separateErrors only
};

// Runs the program to its end, killing it (and what it started) after `limit`.
ChildResult RunChild(ChildOptions options, std::chrono::milliseconds limit);

}  // namespace lumacord::test
