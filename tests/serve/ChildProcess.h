// A program the tests start: its output (standard output and error
// together) collected as it comes, waited for within limits, and ended by
// its process group (it and whatever it started) when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumacord::test {

class ChildProcess {
 public:
  // args[0] is the program's path; `environment` entries (NAME=VALUE) are
  // added to the test's. Throws std::runtime_error when it cannot start.
  ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment = {});
  // Ends the process group (SIGTERM, then SIGKILL after a few seconds) and
  // reaps the program.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Waits until the output holds `prefix` followed by a word (up to a
  // blank or the end of a line); that word, or nullopt when the output
  // ended or `limit` passed first.
  std::optional<std::string> WaitForWordAfter(const std::string& prefix, std::chrono::seconds limit);
  std::string Output() const;
  void Signal(int signal);
  // Waits for the program's end and the end of its output: its exit code
  // (128 + signal when one ended it), or nullopt after `limit`.
  std::optional<int> Wait(std::chrono::seconds limit);

 private:
  void ReadOutput(int fd);
  void End();

  pid_t m_pid = -1;
  std::optional<int> m_exit;
  std::thread m_reader;
  mutable std::mutex m_lock;
  std::condition_variable m_grown;
  std::string m_output;
  bool m_outputEnded = false;
};

}  // namespace lumacord::test
