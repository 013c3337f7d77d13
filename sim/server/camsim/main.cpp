// lumacord-camsim: serves a simulated camera over PTP/IP until SIGINT or
// SIGTERM; SIGUSR1 turns its dials. See CamsimUsage() for the options.
#include <csignal>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/ControlCommands.h"
#include "sim/server/PtpIpServer.h"
#include "sim/server/camsim/CamsimOptions.h"
#include "sim/server/camsim/ControlInput.h"

int main(int argc, char** argv) {
  using namespace lumacord;
  const std::vector<std::string> args(argv + 1, argv + argc);
  camsim::CamsimOptions options;
  std::string error;
  if (!camsim::ParseCamsimOptions(args, options, error)) {
    std::fprintf(stderr, "lumacord-camsim: %s (see --help)\n", error.c_str());
    // Exit status 2 means the command line or the camera it describes was not accepted; 1, further
    // down, means the server could not start.
    return 2;
  }
  if (options.help) {
    std::fputs(camsim::CamsimUsage().c_str(), stdout);
    return 0;
  }
  std::shared_ptr<sim::Camera> camera = camsim::BuildCamera(options, error);
  if (!camera) {
    std::fprintf(stderr, "lumacord-camsim: %s\n", error.c_str());
    return 2;
  }

  std::signal(SIGPIPE, SIG_IGN);  // a reader of the log that goes away does not stop the camera
  // Every thread started from here on leaves the two signals to sigwait below.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGUSR1);
  // New threads inherit this mask, so it must be set before the server and the control input start
  // theirs. A thread with SIGUSR1 unblocked could receive it instead of sigwait, and its default
  // action ends the process.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  sim::PtpIpServerOptions serverOptions;
  serverOptions.host = options.host;
  serverOptions.port = options.port;
  serverOptions.friendlyName = options.friendlyName;
  serverOptions.guid = options.guid;
  // Being static, the lock can be used in both lambdas without a capture. It keeps whole lines
  // apart when the main thread, the control thread and the server's log write to stdout.
  static std::mutex logLock;
  auto say = [](const std::string& line) {
    std::lock_guard<std::mutex> guard(logLock);
    std::fprintf(stdout, "lumacord-camsim: %s\n", line.c_str());
    std::fflush(stdout);
  };
  if (options.verbose) {
    serverOptions.log = [](const std::string& line) {
      std::lock_guard<std::mutex> guard(logLock);
      std::fprintf(stdout, "lumacord-camsim: %s\n", line.c_str());
      std::fflush(stdout);
    };
  }
  sim::PtpIpServer server(camera, serverOptions);
  if (!server.Start(&error)) {
    std::fprintf(stderr, "lumacord-camsim: %s\n", error.c_str());
    return 1;
  }
  {
    // The server is already running here and may be logging, so this line takes the lock as well.
    std::lock_guard<std::mutex> guard(logLock);
    std::fprintf(stdout, "lumacord-camsim: serving %s on %s\n", camera->ModelString().c_str(),
                 server.Address().c_str());
    std::fflush(stdout);
  }
  std::unique_ptr<camsim::ControlInput> control;
  if (options.control) {
    // Commands run on the reading thread, so one can overlap a dial turn in the signal loop below.
    // The lambda holds camera and say by reference; both are declared before control and so
    // outlive it.
    control = std::make_unique<camsim::ControlInput>(
        [&camera, &say](const std::string& line) {
          const std::string reply = sim::RunControlCommand(*camera, line);
          if (!reply.empty()) say(reply);
        });
  }
  const std::vector<camsim::DialOption> dials = camsim::SignalledDials(options);
  int signal = 0;
  // SIGUSR1 turns every dial and waits again; SIGINT or SIGTERM leaves the loop.
  while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1) {
    for (const camsim::DialOption& dial : dials) {
      camera->TurnDial(dial.property, dial.steps);
      say("dial turned: " + sim::DescribeProperty(*camera, dial.property));
    }
  }
  // Joins the reading thread first, so no control command is still running while the server stops.
  // Without --control the pointer is null and this does nothing.
  control.reset();
  server.Stop();
  std::lock_guard<std::mutex> guard(logLock);
  std::fprintf(stdout, "lumacord-camsim: stopped by %s after %zu sessions\n", signal == SIGINT ? "SIGINT" : "SIGTERM",
               server.SessionsServed());
  std::fflush(stdout);
  return 0;
}
