// The subcommands. Each runs on the host thread inside Run (Cli.h), with an
// open session unless noted, writes its output to the console and returns
// an exit code; failures are thrown as CommandError.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Console.h"
#include "MjpegOutput.h"
#include "Session.h"
#include "Transfers.h"

namespace lumacord::cli {

struct CaptureOptions {
  bool all = false;
  std::string downloadFolder;  // empty: the pictures stay on the camera
  bool deleteAfter = false;
  unsigned count = 1;  // 0: until Ctrl-C (--interval without --count)
  double intervalSeconds = 0;
  Naming naming;
};

struct LiveViewOptions {
  unsigned frames = 0;    // 0: run for `seconds`
  double seconds = 3;
  std::string folder = "lumacord-liveview";
  // Where the frames go as one MJPEG stream instead of files (standard
  // output, for --stdout and --out -); the console's output then goes to
  // standard error.
  std::ostream* stream = nullptr;
};

struct WirelessOptions {
  std::string action;  // status, profiles, get, set, delete, mode, auth, reset-password, srf
  unsigned index = 0;
  std::string file;          // set: the profile to send; get: where to write it (empty: print)
  unsigned insertMode = 0;   // set
  unsigned profileMode = 0;  // mode
  std::string passwordFile;  // auth; empty: read from the terminal or standard input
  bool showSecrets = false;
};

struct ConfigOptions {
  std::string action;             // list, get, set
  std::vector<std::string> args;  // get: the names; set: NAME=VALUE, in order
};

struct FilesOptions {
  std::string action;                // list, get, get-all, thumb, delete
  std::vector<std::string> targets;  // get, thumb, delete: names, paths or handles
  std::string storage;               // list, get-all: a storage ID; empty: every storage
  std::string folder;                // list: a folder path; empty: every folder
  std::string out = ".";             // get, get-all: the folder; thumb: the file (empty: NAME-thumb.jpg)
  bool newOnly = false;              // get-all: only what the folder lacks (by name and size)
  bool deleteAfter = false;          // get, get-all: delete each once its file is durable
  bool skipExisting = false;         // get, get-all: skip what the folder has by name, silently
  bool yes = false;                  // delete: without asking
  Naming naming;                     // get, get-all: the pattern (--filename) only
};

struct DemoOptions {
  std::string folder = "lumacord-demo";
  std::string model = "P5313";
  double liveViewSeconds = 3;
};

int ListCommand(Session& session, const Console& console);
int InfoCommand(Session& session, const Console& console, const std::string& deviceId);
int CaptureCommand(Session& session, const Console& console, const std::string& deviceId,
                   const CaptureOptions& options);
int DownloadCommand(Session& session, const Console& console, const std::string& deviceId,
                    const std::string& folder, bool deleteAfter, const Naming& naming);
int WatchCommand(Session& session, const Console& console, const std::string& deviceId, const std::string& folder,
                 bool deleteAfter, const Naming& naming);
int LiveViewCommand(Session& session, const Console& console, const std::string& deviceId,
                    const LiveViewOptions& options);
// mode: "camera" or "host"; media: "card" or "memory".
int ModeCommand(Session& session, const Console& console, const std::string& deviceId, bool all,
                const std::string& mode);
int MediaCommand(Session& session, const Console& console, const std::string& deviceId, bool all,
                 const std::string& medium);
int WirelessCommand(Session& session, const Console& console, const std::string& deviceId,
                    const WirelessOptions& options);
// config list / get / set: the camera's settings (ConfigCommand.cpp).
int ConfigCommand(Session& session, const Console& console, const std::string& deviceId,
                  const ConfigOptions& options);
// files list / get / get-all / thumb / delete: what is on the camera's
// cards (FilesCommand.cpp).
int FilesCommand(Session& session, const Console& console, const std::string& deviceId,
                 const FilesOptions& options);
// How many files the camera's cards hold (folders left out), from the
// handle lists alone; nothing when the camera could not list them.
std::optional<size_t> FilesOnCards(Session& session, const CameraRef& camera);
// Opens its own session on a simulated camera.
int DemoCommand(const Console& console, const DemoOptions& options);

// Shared by capture, liveview and demo.
struct LiveViewResult {
  unsigned frames = 0;
  double seconds = 0;  // from the start of live view to its last frame
  std::vector<std::string> files;
  bool readerClosed = false;  // the stream's reader went away before the run was over
  double FramesPerSecond() const { return seconds > 0 ? frames / seconds : 0; }
};
// Runs live view on camera, writing each new frame into folder (created
// when missing), or to `stream` when given (folder unused), until `frames`
// frames (when non-zero) or `seconds` have passed, Ctrl-C, or the stream's
// reader went away. Stops live view in any case.
LiveViewResult RunLiveView(Session& session, const CameraRef& camera, const std::string& folder, unsigned frames,
                           double seconds, MjpegOutput* stream = nullptr);

// Takes one picture per shot and waits until the camera's new objects are
// collected; throws on failure. The objects stay in the collected list.
void TakePicture(Session& session, const CameraRef& camera);
// The folder, created when missing; throws CommandError when it cannot be.
std::string PrepareFolder(const std::string& folder);

}  // namespace lumacord::cli
