// A host with its own poll() loop (as GLib, Qt or an epoll server has): the
// thread's message queue offers a descriptor that is readable while messages
// wait; the loop drains and dispatches them when it is. SIGINT and SIGTERM
// end the loop through a self-pipe, so the manager is terminated cleanly.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "ExampleHost.h"
#include "lumacord/platform/Thread.h"

namespace {

int g_signalPipe[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  (void)!write(g_signalPipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char** argv) {
  const bool exitAfterConnect = example::ExitAfterConnect(argc, argv);
  if (pipe(g_signalPipe) != 0) return 1;
  signal(SIGINT, OnSignal);
  signal(SIGTERM, OnSignal);

  example::HostWindow window;
  CameraManager manager;
  if (!example::StartManager(manager, window)) return 1;
  const int queueFd = lumacord::platform::GetThreadQueueFd();
  if (queueFd < 0) return 1;

  bool running = true;
  while (running && !(exitAfterConnect && example::g_connected)) {
    pollfd fds[2] = {{queueFd, POLLIN, 0}, {g_signalPipe[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents & POLLIN) running = false;
    if (fds[0].revents & POLLIN) {
      // Drain the whole queue: the descriptor stays readable while any message waits.
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
  }
  manager.Terminate();
  close(g_signalPipe[0]);
  close(g_signalPipe[1]);
  return 0;
}
