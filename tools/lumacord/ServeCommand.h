// serve: the camera's live view, status and capture in a web page.
//
// The command runs on the host thread like every subcommand. It serves one
// camera over HTTP (ServeHttp.h) until Ctrl-C: the page, a JSON status, the
// buttons' endpoints, the camera's settings (ServeSettings.h), the
// live-view stream and the pictures downloaded into the download folder
// while it runs. The camera's reports of changed settings reach it as the
// session's notices, on the host thread. The HTTP threads never call the camera
// manager; they hand their requests to the host thread (ServeHostTasks.h),
// which also fetches the live-view frames for every stream (ServeFrames.h).
#pragma once

#include <string>

namespace CLI {
class App;
}

namespace lumacord::cli {

class Session;
struct Console;

struct ServeOptions {
  std::string listen = "127.0.0.1:8080";  // HOST:PORT, [HOST]:PORT or PORT (on loopback)
  std::string downloadFolder = "lumacord-pictures";
  std::string naming = "camera";  // "camera" or "time"
  bool noLiveView = false;        // leave live view off at the start
};

// Declares `serve` and its options on the command line.
CLI::App* AddServeCommand(CLI::App& app, ServeOptions& options);

// Serves the camera with this ID (empty: the only one) until Ctrl-C, then
// stops live view and returns kExitOk. Throws CommandError when the folder,
// the address or the camera cannot be used.
int ServeCommand(Session& session, const Console& console, const std::string& deviceId,
                 const ServeOptions& options);

}  // namespace lumacord::cli
