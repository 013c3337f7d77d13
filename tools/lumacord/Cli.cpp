#include "Cli.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <optional>

#include "Commands.h"
#include "Console.h"
#include "Describe.h"
#include "ExitCodes.h"
#include "FileNamePattern.h"
#include "Hook.h"
#include "Interrupt.h"
#include "LogOptions.h"
#include "PtpIpCameras.h"
#include "ServeCommand.h"
#include "SimCameras.h"
#include "Suggest.h"

namespace lumacord::cli {
namespace {

const char* const kFooter = R"(
Cameras: the cameras found attached are used, and a camera on the network
with --ptpip HOST[:PORT]. --sim MODEL[;MODEL...] (or the environment
variable LUMACORD_SIM_CAMERAS) adds simulated ones, for trying the command
without a camera, e.g. lumacord --sim P5313 info.
'lumacord demo' runs the whole tour on a simulated camera.

Ctrl-C or SIGTERM stops any subcommand within about two seconds: the
camera command in progress is cancelled (a download removes its .tmp file
and the picture stays on the camera) and live view is stopped on the camera
(a second Ctrl-C ends the program at once and may leave a .tmp file).

Exit codes:
  0    success (liveview --stdout also when its reader closes the pipe)
  1    a camera failed: it refused a command, its link was lost, or what it
       delivered could not be used (the message names the camera, the step,
       the device's error code and the camera's answer)
  2    wrong command line or input file (config set: also a value the
       camera does not allow; nothing is sent for it)
  3    no camera (or none with the given --device)
  4    a file or folder on this computer could not be made, read or written,
       a download's too (a full disk, a read-only folder: the system's reason)
  130  stopped by Ctrl-C or SIGTERM (watch too, unless a download or a
       collection failed: then the code of the first failure, 1 or 4))";

Naming::Kind ParseNaming(const std::string& text) { return text == "time" ? Naming::kTime : Naming::kCamera; }

// --filename and what goes with it; a pattern that does not parse is a
// usage error before anything is done.
CLI::Option* AddPatternOptions(CLI::App* command, Naming& naming) {
  auto* filename = command->add_option("--filename", naming.pattern,
                                       "name the files by this pattern under the folder: %Y %m %d %H %M %S %L "
                                       "(milliseconds) %n %4n (counter) %f (camera's name) %C (extension) "
                                       "%k (model) %i (device ID) %%, e.g. %Y/%m/%d/%f.%C")
                       ->type_name("PATTERN")
                       ->check([](const std::string& text) {
                         std::string error;
                         return FileNamePattern::Parse(text, &error) ? std::string() : error;
                       });
  command->add_option("--counter-start", naming.counterStart, "the first value of %n (default 1)")
      ->check(CLI::Range(0u, 999999999u))
      ->needs(filename);
  command->add_flag("--utc", naming.utc, "the pattern's time in UTC (default: this machine's time zone)")
      ->needs(filename);
  return filename;
}

void AddNamingOption(CLI::App* command, std::string& kind, Naming& naming) {
  auto* name = command->add_option("--name", kind, "name the files by the camera's names (default) or by the time")
                   ->check(CLI::IsMember({"camera", "time"}));
  AddPatternOptions(command, naming)->excludes(name);
}

// What download and watch take.
struct TransferArguments {
  std::string folder;
  bool deleteAfter = false;
  std::string kind = "camera";
  Naming naming;
};

void AddTransferArguments(CLI::App* command, TransferArguments& arguments) {
  command->add_option("folder", arguments.folder, "where the files go")->required();
  command->add_flag("--delete", arguments.deleteAfter, "delete each picture from the camera once downloaded");
  AddNamingOption(command, arguments.kind, arguments.naming);
}

void PrintError(const Console& console, const CommandError& error) {
  console.Warn(error.what());
  if (!console.json) return;
  Json json = {{"message", error.what()}, {"exitCode", error.ExitCode()}};
  if (!error.DeviceId().empty()) json["camera"] = error.DeviceId();
  if (error.ErrorCode() != 0) json["errorCode"] = HexCode(error.ErrorCode());
  console.out << JsonText(Json{{"error", json}}) << '\n' << std::flush;
}

}  // namespace

int Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool terminal) {
  InterruptScope interrupts;
  CLI::App app{"lumacord: take pictures, download them, run live view, read and set the settings and manage the "
               "wireless profiles of PTP cameras.",
               "lumacord"};
  app.footer(kFooter);
  app.set_version_flag("--version", LUMACORD_VERSION);
  app.require_subcommand(1);
  app.fallthrough();  // the options below may also follow the subcommand

  bool json = false;
  std::string deviceId, simModels;
  std::vector<std::string> ptpipAddresses;
  app.add_flag("--json", json, "machine-readable output (one JSON document; watch: one per event)");
  app.add_option("--device", deviceId, "the camera to use, by device ID (see 'lumacord list')");
  app.add_option("--sim", simModels, "use simulated cameras of these models, separated by ';' (" +
                                         SimulatedModelList() + ")");
  app.add_option("--ptpip", ptpipAddresses, "also use the PTP/IP camera at HOST[:PORT] (port 15740 by default); "
                                            "may be given more than once")
      ->type_name("HOST[:PORT]")
      ->allow_extra_args(false);
  std::string logFile;
  int verbose = 0;
  app.add_option("--log", logFile, "also write a log of the run (cameras, each step that failed with the camera's "
                                   "answer, the exit code, and a trace of every PTP transaction) to this file, to "
                                   "attach to a bug report")
      ->type_name("FILE");
  app.add_flag("--verbose", verbose, "write that log to standard error as well; twice: with the PTP trace");
  std::string hookProgram;
  double hookSeconds = 30;
  app.add_option("--hook", hookProgram, "run this program (a path, or a name found on PATH; no shell, no "
                                        "arguments) after each picture is written and when capture and watch "
                                        "start and stop; it is told what happened in its environment "
                                        "(LUMACORD_ACTION, LUMACORD_FILE, ...: see the README)")
      ->type_name("PROGRAM");
  app.add_option("--hook-timeout", hookSeconds, "seconds a hook may run before it is ended (default 30)")
      ->check(CLI::PositiveNumber);

  auto* list = app.add_subcommand("list", "the cameras found: device ID, model and name");
  auto* info = app.add_subcommand("info", "exposure, power, shots remaining, cards, comment and medium");

  CaptureOptions capture;
  std::string captureNaming = "camera";
  auto* captureCmd = app.add_subcommand("capture", "take pictures, and download what they produce");
  captureCmd->add_flag("--all", capture.all, "capture on every camera");
  auto* captureDownload =
      captureCmd->add_option("--download", capture.downloadFolder, "download the pictures into this folder");
  captureCmd->add_flag("--delete", capture.deleteAfter, "delete each picture from the camera once downloaded")
      ->needs(captureDownload);
  auto* captureCount = captureCmd->add_option("--count", capture.count, "number of shots (default 1; with "
                                                                          "--interval, until Ctrl-C)")
                           ->check(CLI::Range(1u, 100000u));
  auto* captureInterval =
      captureCmd->add_option("--interval", capture.intervalSeconds,
                             "seconds from one shot's start to the next (a shot that cannot start on time "
                             "starts late, is reported, and the next one is an interval after it)")
          ->check(CLI::NonNegativeNumber);
  AddNamingOption(captureCmd, captureNaming, capture.naming);
  captureCmd->get_option("--filename")->needs(captureDownload);

  TransferArguments downloadArgs, watchArgs;
  auto* download = app.add_subcommand("download", "download the pictures the camera has collected");
  AddTransferArguments(download, downloadArgs);
  auto* watch = app.add_subcommand("watch", "download every new picture as it is taken, until Ctrl-C");
  AddTransferArguments(watch, watchArgs);

  LiveViewOptions live;
  auto* liveview = app.add_subcommand("liveview", "run live view, save its frames and print the frame rate");
  auto* framesOption = liveview->add_option("--frames", live.frames, "stop after this many frames")
                           ->check(CLI::Range(1u, 1000000u));
  liveview->add_option("--seconds", live.seconds, "stop after this many seconds (default 3)")
      ->check(CLI::PositiveNumber)
      ->excludes(framesOption);
  liveview->add_option("--out", live.folder, "where the frames go (default lumacord-liveview; - means --stdout)");
  bool liveToStdout = false;
  liveview->add_flag("--stdout", liveToStdout,
                     "write the frames as an MJPEG stream to standard output (other output goes to standard "
                     "error), e.g. | ffmpeg -f mjpeg -i - ...; ends with 0 when the reader closes it");

  std::string cameraMode;
  bool modeAll = false;
  auto* mode = app.add_subcommand("mode", "set the camera mode: host (the computer controls it) or camera");
  mode->add_option("mode", cameraMode, "host or camera")->required()->check(CLI::IsMember({"host", "camera"}));
  mode->add_flag("--all", modeAll, "on every camera");

  std::string medium;
  bool mediaAll = false;
  auto* media = app.add_subcommand("media", "set the recording medium: card or memory (the camera's own)");
  media->add_option("medium", medium, "card or memory")->required()->check(CLI::IsMember({"card", "memory"}));
  media->add_flag("--all", mediaAll, "on every camera");

  WirelessOptions wireless;
  auto* wifi = app.add_subcommand("wifi", "the camera's wireless function and network profiles");
  wifi->require_subcommand(1);
  wifi->add_flag("--show-secrets", wireless.showSecrets, "show (or write) encryption keys and FTP passwords");
  wifi->add_subcommand("status", "the wireless configuration: name, profiles, active profile");
  wifi->add_subcommand("profiles", "every stored profile");
  auto* wifiGet = wifi->add_subcommand("get", "one profile, printed or written to a JSON file");
  wifiGet->add_option("index", wireless.index, "the profile's place")->required();
  wifiGet->add_option("--out", wireless.file, "write the profile to this new JSON file");
  auto* wifiSet = wifi->add_subcommand("set", "write a profile from a JSON file (fields left out stay as they are)");
  wifiSet->add_option("index", wireless.index, "the profile's place")->required();
  wifiSet->add_option("file", wireless.file, "the JSON file")->required()->check(CLI::ExistingFile);
  wifiSet->add_option("--insert-mode", wireless.insertMode, "the camera's insert mode (0 replaces)");
  auto* wifiDelete = wifi->add_subcommand("delete", "delete a profile");
  wifiDelete->add_option("index", wireless.index, "the profile's place")->required();
  auto* wifiMode = wifi->add_subcommand("mode", "set the profile mode");
  wifiMode->add_option("mode", wireless.profileMode, "the mode number")->required();
  auto* wifiAuth = wifi->add_subcommand("auth", "authenticate with the wireless password (asked for, not an argument)");
  wifiAuth->add_option("--password-file", wireless.passwordFile, "read the password from this file's first line");
  wifi->add_subcommand("reset-password", "reset the wireless password");
  wifi->add_subcommand("srf", "whether the SRF function is enabled");

  ConfigOptions config;
  auto* configCmd = app.add_subcommand("config", "the camera's settings: list them, read and set them");
  configCmd->require_subcommand(1);
  configCmd->add_subcommand("list", "every setting: name, label, value, allowed values, read-only mark");
  configCmd->add_subcommand("get", "read settings by name (ExposureTime, iso, shutter, 0x500D ...)")
      ->add_option("name", config.args, "the settings")
      ->required();
  configCmd->add_subcommand("set", "set settings in order (iso=800 shutter=1/250 aperture=f/8 bias=+0.7); "
                                   "stops at the first the camera refuses")
      ->add_option("assignment", config.args, "NAME=VALUE")
      ->required();

  FilesOptions files;
  auto* filesCmd = app.add_subcommand("files", "what is on the camera's cards: list, fetch, preview, delete");
  filesCmd->require_subcommand(1);
  auto* filesList = filesCmd->add_subcommand("list", "every folder and file: handle, size, date, path");
  filesList->add_option("--storage", files.storage, "only this storage (card), by ID (0x00010001)");
  filesList->add_option("--folder", files.folder, "only this folder and those in it (DCIM/100VARKO)");
  const auto addFetchOptions = [&](CLI::App* command) {
    command->add_option("--out", files.out, "the folder the files go into (default: the current one)");
    command->add_flag("--delete", files.deleteAfter, "delete each on the camera once its file is safely written");
    command->add_flag("--skip-existing", files.skipExisting,
                      "skip, silently, what the folder has by name (otherwise: the next free name)");
    AddPatternOptions(command, files.naming);
  };
  auto* filesGet = filesCmd->add_subcommand("get", "fetch objects by name, path or handle");
  filesGet->add_option("object", files.targets, "DSC_0001.JPG, DCIM/100VARKO/DSC_0001.JPG or 0x00010001")
      ->required();
  addFetchOptions(filesGet);
  auto* filesGetAll = filesCmd->add_subcommand("get-all", "fetch every file on the cards");
  filesGetAll->add_flag("--new", files.newOnly, "only what the folder lacks (by name and size): resumes an import");
  filesGetAll->add_option("--storage", files.storage, "only this storage (card), by ID");
  addFetchOptions(filesGetAll);
  auto* filesThumb = filesCmd->add_subcommand("thumb", "save an object's thumbnail (NAME-thumb.jpg)");
  filesThumb->add_option("object", files.targets, "a name, path or handle")->required()->expected(1);
  filesThumb->add_option("--out", files.out, "the new file (default: NAME-thumb.jpg here; never replaced)");
  auto* filesDelete = filesCmd->add_subcommand("delete", "delete objects on the camera");
  filesDelete->add_option("object", files.targets, "names, paths or handles")->required();
  filesDelete->add_flag("--yes", files.yes, "do not ask before deleting several");

  ServeOptions serve;
  auto* serveCmd = AddServeCommand(app, serve);

  DemoOptions demo;
  auto* demoCmd = app.add_subcommand("demo", "the whole tour on a simulated camera, files under lumacord-demo/");
  demoCmd->add_option("--out", demo.folder, "the folder for the demo's files (default lumacord-demo)");
  demoCmd->add_option("--model", demo.model, "the simulated model (default P5313)");
  demoCmd->add_option("--seconds", demo.liveViewSeconds, "how long live view runs (default 3)")
      ->check(CLI::PositiveNumber);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e, out, err);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    err << "lumacord: " << e.what() << SubcommandHint(app)
        << "\nRun 'lumacord --help' for the commands and options.\n" << std::flush;
    return kExitUsage;
  }

  // liveview --stdout: the frames alone on standard output, the rest on standard error.
  const bool frameStream = *liveview && (liveToStdout || live.folder == "-");
  if (frameStream) live.stream = &out;
  std::optional<Hook> hook;
  if (!hookProgram.empty()) {
    hook.emplace(hookProgram, std::chrono::milliseconds(static_cast<long long>(hookSeconds * 1000)));
  }
  Console console{frameStream ? err : out, err, terminal && !frameStream, json, hook ? &*hook : nullptr};
  std::optional<CommandLog> log;
  const int code = [&]() -> int {
    try {
      log.emplace(logFile, verbose, err);
      std::string line = "lumacord";
      for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
      CommandLog::Write(CommandLog::kInfo, line);
      const char* simEnvironment = std::getenv("LUMACORD_SIM_CAMERAS");
      if (!simModels.empty()) {
        UseSimulatedCameras(CheckSimulatedModels(SplitModelList(simModels)));
      } else if (simEnvironment != nullptr && *simEnvironment != '\0') {
        // Only checked: the simulator takes the model strings as they are.
        CheckSimulatedModels(SplitModelList(simEnvironment), "LUMACORD_SIM_CAMERAS");
      }
      if (*demoCmd) {
        if (demoCmd->count("--model") == 0 && !simModels.empty()) demo.model = SplitModelList(simModels).front();
        return DemoCommand(console, demo);
      }
      Session session(console);
      session.ExpectCameras(UsePtpIpCameras(ptpipAddresses));
      session.Open();
      if (*list) return ListCommand(session, console);
      if (*info) return InfoCommand(session, console, deviceId);
      if (*captureCmd) {
        capture.naming.kind = ParseNaming(captureNaming);
        if (captureInterval->count() != 0 && captureCount->count() == 0) capture.count = 0;
        return CaptureCommand(session, console, deviceId, capture);
      }
      if (*download) {
        downloadArgs.naming.kind = ParseNaming(downloadArgs.kind);
        return DownloadCommand(session, console, deviceId, downloadArgs.folder, downloadArgs.deleteAfter,
                               downloadArgs.naming);
      }
      if (*watch) {
        watchArgs.naming.kind = ParseNaming(watchArgs.kind);
        return WatchCommand(session, console, deviceId, watchArgs.folder, watchArgs.deleteAfter, watchArgs.naming);
      }
      if (*liveview) return LiveViewCommand(session, console, deviceId, live);
      if (*serveCmd) return ServeCommand(session, console, deviceId, serve);
      if (*mode) return ModeCommand(session, console, deviceId, modeAll, cameraMode);
      if (*media) return MediaCommand(session, console, deviceId, mediaAll, medium);
      if (*configCmd) {
        for (CLI::App* action : configCmd->get_subcommands()) config.action = action->get_name();
        return ConfigCommand(session, console, deviceId, config);
      }
      if (*filesCmd) {
        for (CLI::App* action : filesCmd->get_subcommands()) files.action = action->get_name();
        if (files.action == "thumb" && filesThumb->count("--out") == 0) files.out.clear();
        return FilesCommand(session, console, deviceId, files);
      }
      if (*wifi) {
        for (CLI::App* action : wifi->get_subcommands()) wireless.action = action->get_name();
        return WirelessCommand(session, console, deviceId, wireless);
      }
      throw CommandError(kExitUsage, "no subcommand");
    } catch (const CommandError& error) {
      PrintError(console, error);
      return error.ExitCode();
    } catch (const std::exception& error) {
      PrintError(console, CommandError(kExitFailed, std::string("unexpected failure: ") + error.what()));
      return kExitFailed;
    }
  }();
  CommandLog::Write(code == kExitOk ? CommandLog::kInfo : CommandLog::kError, "exit code " + std::to_string(code));
  return code;
}

}  // namespace lumacord::cli
