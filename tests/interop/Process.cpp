/*
 * Runs a child program and captures what it prints. A reader thread takes stdout and stderr from
 * one pipe, splits them into lines under mutex_ and signals changed_, on which the waiting methods
 * sleep. The exit status is collected apart from that, by Wait on the calling thread, and kept in
 * status_ because waitpid yields it only once. pid_ and status_ are used without the lock, so Wait
 * and Signal belong on one thread. RunToEnd puts these together for a program with a time limit; a
 * PATH search and scratch folders complete the helpers.
 */
#include "Process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

extern char** environ;

namespace lumacord::interop {

Process::Process(ProcessOptions options) {
  int pipeFds[2];
  // Close-on-exec keeps the pipe's own descriptors out of this and other children; the copies made
  // on stdout and stderr below do not inherit the flag.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return;
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // The caller's values replace inherited ones of the same name, and the map leaves one entry for
  // each.
  for (const auto& [key, value] : options.env) env[key] = value;
  std::vector<std::string> envText;
  for (const auto& [key, value] : env) envText.push_back(key + "=" + value);
  std::vector<char*> envp, argv;
  // These pointers refer into envText, so they are taken only once it has stopped growing.
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  for (auto& a : options.args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  if (!options.workingDirectory.empty()) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  }
  // The test may block signals in its threads; the child starts with none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent's write end has to go, or the reader would never see the end of the output after
  // the child exits.
  close(pipeFds[1]);
  if (rc != 0) {
    close(pipeFds[0]);
    return;
  }
  pid_ = pid;
  reader_ = std::thread([this, fd = pipeFds[0]] { Read(fd); });
}

Process::~Process() {
  // A zero limit still polls once, so a child that has already exited is collected and not killed.
  if (pid_ > 0 && !Wait(std::chrono::milliseconds(0))) {
    kill(pid_, SIGKILL);
    Wait(std::chrono::minutes(1));
  }
  if (reader_.joinable()) reader_.join();
}

void Process::Read(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    // The read itself runs without the lock, so waiting callers are not held up while the child is
    // silent.
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> guard(mutex_);
    if (n <= 0) {
      if (!partial_.empty()) lines_.push_back(partial_);
      partial_.clear();
      ended_ = true;
      changed_.notify_all();
      break;
    }
    partial_.append(buffer, static_cast<size_t>(n));
    // Text after the last newline waits in partial_ for more: "ab\ncd" adds the line "ab" and
    // keeps "cd", which becomes a line of its own if the output ends there.
    for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back(partial_.substr(0, end));
      partial_.erase(0, end + 1);
    }
    changed_.notify_all();
  }
  close(fd);
}

std::optional<std::string> Process::WaitForLine(const std::string& text, std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  std::optional<std::string> found;
  // The search starts from the first line each time, so a line that came before the call counts,
  // and repeating the call returns the same line. The end of the output stops the wait early, with
  // nothing found.
  changed_.wait_for(lock, limit, [&] {
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) {
        found = line;
        return true;
      }
    }
    return ended_;
  });
  return found;
}

bool Process::WaitForOutputEnd(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return ended_; });
}

std::string Process::Output() {
  std::lock_guard<std::mutex> guard(mutex_);
  std::string all;
  for (const std::string& line : lines_) all += line + "\n";
  return all + partial_;
}

void Process::Signal(int signal) {
  // Once the status is collected, the system may give the process ID to another process, so no
  // signal is sent.
  if (pid_ > 0 && !status_) kill(pid_, signal);
}

std::optional<int> Process::Wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives
      // 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // The child's end closes its output: wait for that, then for its exit.
    std::unique_lock<std::mutex> lock(mutex_);
    // With the output ended, waiting on changed_ would return at once and spin, so the short sleep
    // stands in until the exit shows.
    if (ended_) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
      // The 50 ms cap lets the loop notice an exit even while another process still holds the
      // output open.
      changed_.wait_for(lock, std::chrono::milliseconds(50), [&] { return ended_; });
    }
  }
}

RunResult RunToEnd(ProcessOptions options, std::chrono::milliseconds limit) {
  Process process(std::move(options));
  RunResult result;
  result.status = process.Wait(limit);
  // result.status stays empty after a timeout: the next Wait collects the killed child but its
  // status is not copied.
  if (!result.status) process.Signal(SIGKILL);
  process.Wait(std::chrono::minutes(1));
  // The exit can be seen before the reader has taken the last text from the pipe.
  process.WaitForOutputEnd(std::chrono::seconds(10));
  result.output = process.Output();
  return result;
}

bool Installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs(path);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

ScratchFolder::ScratchFolder(const std::string& name) {
  std::random_device random;
  // The process ID and a random number keep test programs running side by side out of each other's
  // folders.
  path_ = (std::filesystem::temp_directory_path() /
           ("lumacord-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(random())))
              .string();
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace lumacord::interop
