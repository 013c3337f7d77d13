// Running the independent peers and lumacord-camsim from a test: a child
// process whose standard output and error are read line by line as they
// come, waited for within a time limit, and ended by its process ID when the
// test is done with it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace lumacord::interop {

struct ProcessOptions {
  std::vector<std::string> args;             // args[0] is the program (searched in PATH when it has no '/')
  std::map<std::string, std::string> env;    // added to (or replacing in) the test's environment
  std::string workingDirectory;              // empty: the test's
};

class Process {
 public:
  explicit Process(ProcessOptions options);
  // Ends the process (SIGKILL) if it still runs, and reaps it.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Started() const { return pid_ > 0; }
  // Waits for an output line containing `text`; the line, or nullopt.
  std::optional<std::string> WaitForLine(const std::string& text, std::chrono::milliseconds limit);
  // Waits until its output has closed (it ended, or closed both streams).
  bool WaitForOutputEnd(std::chrono::milliseconds limit);
  // Everything it wrote so far (both streams, in order).
  std::string Output();
  void Signal(int signal);
  // Waits for the exit; the exit status (128 + signal when killed), or
  // nullopt when it did not end in time.
  std::optional<int> Wait(std::chrono::milliseconds limit);

 private:
  void Read(int fd);

  pid_t pid_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::string partial_;
  bool ended_ = false;  // output closed
  std::optional<int> status_;
};

// Runs a program to its end within `limit` (killed after it); its exit
// status (nullopt when it had to be killed) and output.
struct RunResult {
  std::optional<int> status;
  std::string output;
};
RunResult RunToEnd(ProcessOptions options, std::chrono::milliseconds limit);

// Whether a program is on PATH.
bool Installed(const std::string& program);

// A new empty folder under the system's temporary folder; removed with its
// contents when the object goes.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& name);
  ~ScratchFolder();
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace lumacord::interop
