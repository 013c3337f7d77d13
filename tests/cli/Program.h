// Runs the built lumacord program as a child process.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lumacord::test {

struct ProgramResult {
  int exitCode = -1;  // the exit status; 128 + the signal when one ended it
  std::string out;
  std::string err;
};

// The program with arguments, in a working folder, with the test's
// environment less LUMACORD_SIM_CAMERAS and LUMACORD_SLEEP_SCALE plus the
// NAME=VALUE entries given. Its output is collected as it comes.
class RunningProgram {
 public:
  RunningProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                 const std::string& folder);
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  // Waits (real time) until the standard output holds `needle`.
  bool WaitForOutput(const std::string& needle, int seconds = 120);
  void Signal(int signal);
  // Waits for the end (killing the program after `seconds`) and returns what it did.
  ProgramResult Finish(int seconds = 300);

 private:
  void Read(int fd, std::string* into);

  pid_t m_pid = -1;
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::string m_out, m_err;
  std::thread m_outReader, m_errReader;
  bool m_finished = false;
  ProgramResult m_result;
};

// Runs the program to its end.
ProgramResult RunProgram(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                         const std::string& folder);

}  // namespace lumacord::test
