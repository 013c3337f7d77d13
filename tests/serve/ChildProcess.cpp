/*
 * Runs a program in its own process group and collects its standard output and error through one
 * pipe. A reader thread appends to m_output under m_lock and signals m_grown, on which
 * WaitForWordAfter and Wait sleep. m_pid and m_exit are used without that lock, so Wait, Signal
 * and End belong on one thread.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace lumacord::test {

// args[0] must be present and is used as a path, with no PATH search.
ChildProcess::ChildProcess(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) variables.emplace_back(*entry);
  variables.insert(variables.end(), environment.begin(), environment.end());
  // Filled only once `variables` is complete, since growth could move the strings these pointers
  // refer to.
  std::vector<char*> envp;
  for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);

  int pipeFds[2];
  // Close-on-exec keeps the pipe's own descriptors out of started programs; the dup2 copies lack
  // the flag and survive.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the program's output");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  // 0 makes the child's pid its group id, so killpg(m_pid) also reaches its descendants in that
  // group.
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned = posix_spawn(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // While the parent held this end, the reader would never see the end of the output.
  close(pipeFds[1]);
  if (spawned != 0) {
    close(pipeFds[0]);
    m_pid = -1;
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(spawned));
  }
  m_reader = std::thread([this, fd = pipeFds[0]] { ReadOutput(fd); });
}

ChildProcess::~ChildProcess() { End(); }

// A second call does nothing, as m_pid is then -1.
void ChildProcess::End() {
  if (m_pid > 0 && !m_exit) {
    killpg(m_pid, SIGTERM);
    Wait(std::chrono::seconds(5));
  }
  if (m_pid > 0) {
    // Whatever it started and left behind.
    killpg(m_pid, SIGKILL);
    if (!m_exit) {
      int status = 0;
      waitpid(m_pid, &status, 0);
    }
  }
  m_pid = -1;
  // Comes after the kill, which closes the write ends held in the group.
  if (m_reader.joinable()) m_reader.join();
}

void ChildProcess::ReadOutput(int fd) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_output.append(buffer, static_cast<size_t>(n));
    }
    m_grown.notify_all();
  }
  close(fd);
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_outputEnded = true;
  }
  m_grown.notify_all();
}

// The word counts only once whitespace follows it: after "port ", "80" is not returned yet, but
// "8080\n" gives "8080". Empty on timeout or when the output ends first.
std::optional<std::string> ChildProcess::WaitForWordAfter(const std::string& prefix, std::chrono::seconds limit) {
  std::unique_lock<std::mutex> guard(m_lock);
  std::optional<std::string> word;
  auto found = [&] {
    const size_t at = m_output.find(prefix);
    if (at == std::string::npos) return false;
    const size_t start = at + prefix.size();
    const size_t end = m_output.find_first_of(" \t\r\n", start);
    if (end == std::string::npos || end == start) return false;
    word = m_output.substr(start, end - start);
    return true;
  };
  m_grown.wait_for(guard, limit, [&] { return found() || m_outputEnded; });
  return word;
}

std::string ChildProcess::Output() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_output;
}

void ChildProcess::Signal(int signal) {
  // Reaches the program alone, not its group.
  if (m_pid > 0 && !m_exit) kill(m_pid, signal);
}

// Empty means still running at the limit; a known exit status is returned again.
std::optional<int> ChildProcess::Wait(std::chrono::seconds limit) {
  if (m_exit || m_pid <= 0) return m_exit;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
      // Death by a signal maps to 128 plus its number, so SIGTERM (15) gives 143.
      m_exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // What it wrote last is still in the pipe: read to the end (unless
      // something it started keeps the pipe open past the limit).
      std::unique_lock<std::mutex> guard(m_lock);
      m_grown.wait_until(guard, deadline, [&] { return m_outputEnded; });
      return m_exit;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace lumacord::test
