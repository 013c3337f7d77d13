#include "support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace lumacord::test {
namespace {

std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }

// The test's environment less the names unset or given anew, then the ones given.
std::vector<std::string> EnvironmentFor(const ChildOptions& options) {
  std::vector<std::string> dropped = options.unset;
  for (const std::string& entry : options.environment) dropped.push_back(NameOf(entry));
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (std::find(dropped.begin(), dropped.end(), NameOf(text)) == dropped.end()) env.push_back(text);
  }
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  return env;
}

}  // namespace

ChildProcess::ChildProcess(ChildOptions options) {
  if (options.args.empty()) throw std::runtime_error("no program to start");
  std::vector<std::string> env = EnvironmentFor(options);
  std::vector<char*> argv, envp;
  for (std::string& arg : options.args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0 || (options.separateErrors && pipe2(err, O_CLOEXEC) != 0)) {
    for (int fd : {out[0], out[1]}) {
      if (fd >= 0) close(fd);
    }
    throw std::runtime_error("no pipe for the program's output");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, options.separateErrors ? err[1] : out[1], STDERR_FILENO);
  if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  // A group of its own, so that ending it ends what it started too; the
  // test may block signals in its threads, the program starts with none.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  const int spawned = posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(out[1]);
  if (err[1] >= 0) close(err[1]);
  if (spawned != 0) {
    close(out[0]);
    if (err[0] >= 0) close(err[0]);
    m_pid = -1;
    throw std::runtime_error("cannot start " + options.args[0] + ": " + std::strerror(spawned));
  }
  m_openStreams = err[0] >= 0 ? 2 : 1;
  m_readers.emplace_back([this, fd = out[0]] { Read(fd, &m_output); });
  if (err[0] >= 0) m_readers.emplace_back([this, fd = err[0]] { Read(fd, &m_errors); });
}

ChildProcess::~ChildProcess() {
  if (!m_exit) {
    killpg(m_pid, SIGTERM);
    Wait(std::chrono::seconds(5));
  }
  // Whatever it started and left behind, and the program itself if it
  // would not end. The program is not reaped before this, so its process
  // group ID cannot have gone to another process meanwhile.
  killpg(m_pid, SIGKILL);
  int status = 0;
  while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
  }
  for (std::thread& reader : m_readers) reader.join();
}

void ChildProcess::Read(int fd, std::string* into) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    std::lock_guard<std::mutex> guard(m_lock);
    if (n <= 0) {
      --m_openStreams;
      m_changed.notify_all();
      break;
    }
    into->append(buffer, static_cast<size_t>(n));
    m_changed.notify_all();
  }
  close(fd);
}

bool ChildProcess::WaitFor(const std::function<bool(const std::string& output)>& found,
                           std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_lock);
  bool matched = false;
  m_changed.wait_for(lock, limit, [&] {
    matched = found(m_output);
    return matched || m_openStreams == 0;
  });
  return matched;
}

bool ChildProcess::WaitForText(const std::string& text, std::chrono::milliseconds limit) {
  return WaitFor([&](const std::string& output) { return output.find(text) != std::string::npos; }, limit);
}

std::optional<std::string> ChildProcess::WaitForLine(const std::string& text, std::chrono::milliseconds limit) {
  std::optional<std::string> line;
  WaitFor(
      [&](const std::string& output) {
        const size_t at = output.find(text);
        if (at == std::string::npos) return false;
        const size_t newline = output.rfind('\n', at);
        const size_t begin = newline == std::string::npos ? 0 : newline + 1;
        const size_t end = output.find('\n', at + text.size());
        // An unfinished line counts once nothing more can come.
        if (end == std::string::npos && m_openStreams > 0) return false;
        line = output.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        return true;
      },
      limit);
  return line;
}

std::optional<std::string> ChildProcess::WaitForWordAfter(const std::string& prefix,
                                                          std::chrono::milliseconds limit) {
  std::optional<std::string> word;
  WaitFor(
      [&](const std::string& output) {
        const size_t at = output.find(prefix);
        if (at == std::string::npos) return false;
        const size_t start = at + prefix.size();
        const size_t end = output.find_first_of(" \t\r\n", start);
        if (end == std::string::npos || end == start) return false;
        word = output.substr(start, end - start);
        return true;
      },
      limit);
  return word;
}

bool ChildProcess::WaitForOutputEnd(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(m_lock);
  return m_changed.wait_for(lock, limit, [&] { return m_openStreams == 0; });
}

std::string ChildProcess::Output() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_output;
}

std::string ChildProcess::Errors() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_errors;
}

void ChildProcess::Signal(int signal) {
  if (!m_exit) kill(m_pid, signal);
}

void ChildProcess::SignalGroup(int signal) { killpg(m_pid, signal); }

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
  if (m_exit) return m_exit;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Seen, not reaped: the destructor reaps it after ending its group.
    siginfo_t info{};
    const int done = waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (done == 0 && info.si_pid == m_pid) {
      m_exit = info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
      // What it wrote last may still be in the pipe: read to the end (unless
      // something it started keeps the pipe open past the limit).
      std::unique_lock<std::mutex> lock(m_lock);
      m_changed.wait_until(lock, deadline, [&] { return m_openStreams == 0; });
      return m_exit;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    // The program's end closes its output: wait for that, then poll for the exit.
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_openStreams == 0) {
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } else {
      m_changed.wait_for(lock, std::chrono::milliseconds(50), [&] { return m_openStreams == 0; });
    }
  }
}

ChildResult RunChild(ChildOptions options, std::chrono::milliseconds limit) {
  ChildProcess child(std::move(options));
  ChildResult result;
  result.exitCode = child.Wait(limit);
  if (!result.exitCode) {
    child.SignalGroup(SIGKILL);
    child.Wait(std::chrono::minutes(1));
  }
  child.WaitForOutputEnd(std::chrono::seconds(10));
  result.out = child.Output();
  result.err = child.Errors();
  return result;
}

}  // namespace lumacord::test
