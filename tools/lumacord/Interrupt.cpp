#include "Interrupt.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <system_error>

namespace lumacord::cli {
namespace {

std::atomic<int> g_signals{0};
int g_pipe[2] = {-1, -1};
struct sigaction g_previousInt;
struct sigaction g_previousTerm;

void OnSignal(int signal) {
  if (g_signals.fetch_add(1) >= 1) {
    // Asked twice: end the way the signal normally does.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
    raise(signal);
    return;
  }
  const int saved = errno;
  const char byte = 1;
  if (g_pipe[1] >= 0) (void)!write(g_pipe[1], &byte, 1);
  errno = saved;
}

void Drain() {
  char buffer[64];
  while (g_pipe[0] >= 0 && read(g_pipe[0], buffer, sizeof buffer) > 0) {
  }
}

}  // namespace

InterruptScope::InterruptScope() {
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) g_pipe[0] = g_pipe[1] = -1;
  Drain();
  g_signals = 0;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_previousInt);
  sigaction(SIGTERM, &action, &g_previousTerm);
}

InterruptScope::~InterruptScope() {
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
  Drain();
}

bool InterruptScope::Requested() { return g_signals.load() > 0; }

int InterruptScope::Fd() { return g_pipe[0]; }

namespace {

// Waits until fd is readable or timeoutMs passes (-1: no limit): true when
// it is readable.
bool Readable(int fd, int timeoutMs) {
  pollfd pfd = {fd, POLLIN, 0};
  for (;;) {
    const int ready = poll(&pfd, 1, timeoutMs);
    if (ready >= 0) return ready > 0;
    if (errno != EINTR) return true;  // cannot wait: treated as the end
  }
}

int Milliseconds(std::chrono::steady_clock::duration duration) {
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(
      0, std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()));
}

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt, std::chrono::milliseconds again,
                                   std::chrono::milliseconds after)
    : m_onInterrupt(std::move(onInterrupt)) {
  if (pipe2(m_stop, O_CLOEXEC) != 0) {
    m_stop[0] = m_stop[1] = -1;
    return;  // without a way to end it, no thread: nothing is run
  }
  const auto earliest = std::chrono::steady_clock::now() + after;
  auto watch = [this, again, earliest] {
    pollfd fds[2] = {{m_stop[0], POLLIN, 0}, {InterruptScope::Fd(), POLLIN, 0}};
    for (;;) {
      if (poll(fds, InterruptScope::Fd() >= 0 ? 2 : 1, -1) < 0 && errno != EINTR) return;
      // A stop asked for before the watcher ends is acted on, also when both
      // came together. The signal pipe is readable only once a stop was
      // asked for, and stays so (it is drained when a scope begins or ends).
      if (fds[1].revents != 0) break;
      if (fds[0].revents != 0) return;
    }
    if (!InterruptScope::Requested()) return;
    if (Readable(m_stop[0], Milliseconds(earliest - std::chrono::steady_clock::now()))) return;
    do {
      m_onInterrupt();
    } while (again.count() > 0 && !Readable(m_stop[0], static_cast<int>(again.count())));
  };
  // A session's end makes a watcher too (from a destructor): a thread that
  // cannot be made leaves none, as a pipe that cannot be made does.
  try {
    m_thread = std::thread(watch);
  } catch (const std::system_error&) {
  }
}

InterruptWatcher::~InterruptWatcher() {
  if (m_thread.joinable()) {
    const char byte = 1;
    (void)!write(m_stop[1], &byte, 1);
    m_thread.join();
  }
  for (int fd : m_stop) {
    if (fd >= 0) close(fd);
  }
}

}  // namespace lumacord::cli
