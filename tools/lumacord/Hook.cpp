#include "Hook.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

#include "Describe.h"
#include "Interrupt.h"

extern char** environ;

namespace lumacord::cli {
namespace {

// How often a wait without a process descriptor looks at the program.
constexpr int kPollMs = 20;

const char* const kHookVariables[] = {"LUMACORD_ACTION=", "LUMACORD_FILE=", "LUMACORD_CAMERA_ID=",
                                      "LUMACORD_CAMERA_MODEL=", "LUMACORD_SHOT="};

// Our environment without variables of the hook's names (a value the caller
// set itself would otherwise tell the program about another picture), and
// then the event's.
std::vector<std::string> Environment(const HookEvent& event) {
  std::vector<std::string> variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    bool ours = false;
    for (const char* name : kHookVariables) ours = ours || std::strncmp(*entry, name, std::strlen(name)) == 0;
    if (!ours) variables.emplace_back(*entry);
  }
  variables.push_back(std::string(kHookVariables[0]) + event.action);
  if (!event.file.empty()) variables.push_back(std::string(kHookVariables[1]) + event.file);
  variables.push_back(std::string(kHookVariables[2]) + event.cameraId);
  variables.push_back(std::string(kHookVariables[3]) + event.cameraModel);
  if (event.shot != 0) variables.push_back(std::string(kHookVariables[4]) + std::to_string(event.shot));
  return variables;
}

// Starts the program in a process group of its own: its process ID, or -1
// with errno set.
pid_t Spawn(const std::string& program, const std::vector<std::string>& variables) {
  std::vector<char*> envp;
  for (const std::string& variable : variables) envp.push_back(const_cast<char*>(variable.c_str()));
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  // Our handlers of Ctrl-C and SIGTERM are not the program's, and the
  // signals a thread of ours blocks need not be blocked for it.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    return -1;
  }
  return pid;
}

enum class Ending { kExited, kOverBound, kInterrupted };

// Waits until the program ends, the bound passes or (when `interruptible`)
// Ctrl-C comes; the program's status is in *status when it ended.
Ending Await(pid_t pid, std::chrono::milliseconds bound, bool interruptible, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  const int processFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  Ending ending = Ending::kOverBound;
  for (;;) {
    if (waitpid(pid, status, WNOHANG) == pid) {
      ending = Ending::kExited;
      break;
    }
    if (interruptible && InterruptScope::Requested()) {
      ending = Ending::kInterrupted;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd fds[2] = {{processFd, POLLIN, 0}, {interruptible ? InterruptScope::Fd() : -1, POLLIN, 0}};
    const int wait = processFd >= 0 ? static_cast<int>(left.count()) : std::min<int>(kPollMs, left.count());
    if (poll(fds, 2, wait) < 0 && errno != EINTR) break;
  }
  if (processFd >= 0) close(processFd);
  return ending;
}

}  // namespace

void Hook::Run(const Console& console, const HookEvent& event) const {
  const std::string what = "hook " + m_program + " (" + event.action + (event.file.empty() ? "" : " of " + event.file) + ")";
  // A hook started after Ctrl-C (the stop of an interrupted run) still gets
  // its bound; a hook that Ctrl-C finds running is ended at once. Which of
  // the two is told before the program starts: once it runs, a Ctrl-C may
  // come at any moment.
  const bool interruptible = !InterruptScope::Requested();
  const pid_t pid = Spawn(m_program, Environment(event));
  if (pid < 0) {
    console.Warn(what + " could not be run: " + std::strerror(errno));
    return;
  }
  int status = 0;
  const Ending ending = Await(pid, m_bound, interruptible, &status);
  if (ending != Ending::kExited) {
    kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (ending == Ending::kInterrupted) {
      console.Warn(what + " was ended by Ctrl-C");
    } else {
      console.Warn(what + " did not end within " + SecondsText(m_bound) + " and was ended");
    }
    return;
  }
  if (WIFSIGNALED(status)) {
    console.Warn(what + " was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                 strsignal(WTERMSIG(status)) + ")");
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    console.Warn(what + " failed with exit code " + std::to_string(WEXITSTATUS(status)));
  }
}

HookQueue::HookQueue(const Console& console) : m_console(console) {
  if (console.hook != nullptr) m_thread = std::thread([this] { Loop(); });
}

HookQueue::~HookQueue() { Finish(); }

void HookQueue::Add(HookEvent event) {
  if (!m_thread.joinable()) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_finishing) return;
    m_waiting.push_back(std::move(event));
  }
  m_wake.notify_one();
}

void HookQueue::Relay() {
  std::vector<std::string> reports;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    reports.swap(m_reports);
  }
  for (const std::string& line : reports) m_console.err << line << std::flush;
}

void HookQueue::Finish() {
  if (!m_thread.joinable()) return;
  size_t dropped = 0;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_finishing = true;
    dropped = m_waiting.size();
    m_waiting.clear();
  }
  m_wake.notify_one();
  m_thread.join();
  Relay();
  if (dropped > 0) m_console.Warn("the hook was not run for " + std::to_string(dropped) + " picture(s) still waiting");
}

void HookQueue::Loop() {
  // The reports of a run go to a console of the thread's own: its warnings
  // reach the log as they come (the log takes lines from any thread) and
  // the host thread's console later, through Relay.
  std::ostringstream out, err;
  const Console own{out, err, false, false, m_console.hook};
  for (;;) {
    HookEvent event;
    {
      std::unique_lock<std::mutex> lock(m_lock);
      m_wake.wait(lock, [this] { return m_finishing || !m_waiting.empty(); });
      if (m_finishing) return;
      event = std::move(m_waiting.front());
      m_waiting.pop_front();
    }
    m_console.hook->Run(own, event);
    std::lock_guard<std::mutex> guard(m_lock);
    if (!err.str().empty()) m_reports.push_back(err.str());
    err.str("");
  }
}

}  // namespace lumacord::cli
