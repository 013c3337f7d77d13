// wifi: the camera's wireless function and its network profiles.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Commands.h"
#include "Describe.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "Limits.h"
#include "OutputFiles.h"
#include "ProfileJson.h"

namespace lumacord::cli {
namespace {

// The longest password the camera API takes.
constexpr size_t kMaxPasswordLength = 127;

// Wipes a password when it goes.
struct Secret {
  std::string text;
  ~Secret() {
    volatile char* bytes = text.data();
    for (size_t i = 0; i < text.size(); ++i) bytes[i] = 0;
  }
};

std::string Hint(Session& session, const CameraRef& camera) {
  CameraDevice* device = session.Device(camera);
  if (device != nullptr && (device->GetAbility() & 0x70) == 0) return "this camera model has no wireless profiles";
  return "";
}

// The password from a file's first line, the terminal (not echoed) or the
// first line of standard input. Never from the command line, where other
// users could read it.
void ReadPassword(const WirelessOptions& options, Secret& password) {
  std::string& text = password.text;
  if (!options.passwordFile.empty()) {
    std::ifstream file(options.passwordFile);
    if (!file) throw CommandError(kExitFileError, "cannot read " + options.passwordFile + ": " + std::strerror(errno));
    std::getline(file, text);
  } else if (isatty(STDIN_FILENO)) {
    termios saved{};
    const bool quiet = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (quiet) {
      termios silent = saved;
      silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
      tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
    }
    std::cerr << "wireless password: " << std::flush;
    std::getline(std::cin, text);
    if (quiet) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::cerr << '\n';
  } else {
    std::getline(std::cin, text);
  }
  if (!text.empty() && text.back() == '\r') text.pop_back();
  if (text.size() > kMaxPasswordLength) {
    throw CommandError(kExitUsage, "the password is longer than " + std::to_string(kMaxPasswordLength) + " characters");
  }
}

void PrintProfile(const Console& console, unsigned index, const STRUCT_WS_PROFILE& profile, bool showSecrets) {
  const Json json = ProfileJson(profile, true);
  const Json& wlan = json["wlan"];
  const Json& ftp = json["ftp"];
  auto secret = [&](const std::string& value) {
    if (value.empty()) return std::string("(none)");
    return showSecrets ? value : std::string("(hidden; --show-secrets shows it)");
  };
  console.Line("profile " + std::to_string(index) + ": " + json["name"].get<std::string>());
  console.Line("  created " + json["created"].get<std::string>() + ", modified " + json["modified"].get<std::string>());
  console.Line("  type " + std::to_string(profile.bProfileType) + ", mode " + std::to_string(profile.bCurrentMode) +
               ", interface " + std::to_string(profile.bInterface));
  console.Line("  address " + json["ipAddress"].get<std::string>() + "/" + std::to_string(profile.bSubnetMaskLen) +
               ", gateway " + json["gateway"].get<std::string>() + ", DNS " + json["dns"].get<std::string>());
  console.Line("  network \"" + wlan["ssid"].get<std::string>() + "\", channel " + std::to_string(profile.bWvLanChannel) +
               ", authentication " + std::to_string(profile.bWvLanAuthType) + ", encryption " +
               std::to_string(profile.bWvLanEncryptionMode));
  console.Line("  encryption key " + secret(wlan["encryptionKey"].get<std::string>()));
  const uint16_t port = profile.wFtpPort;
  console.Line("  FTP server " + ftp["server"].get<std::string>() + ":" + std::to_string(port) + " " +
               ftp["path"].get<std::string>() + ", user " + ftp["user"].get<std::string>());
  console.Line("  FTP password " + secret(ftp["password"].get<std::string>()));
  for (const Json& pair : json["pairedDevices"]) {
    console.Line("  paired with " + pair["name"].get<std::string>() + " (" + pair["deviceId"].get<std::string>() + ")");
  }
}

// Reads the profiles the responder configuration announces, printing a line
// for each: every place up to the camera's count (at most kMaxProfilePlaces),
// until as many profiles as it says it holds were found. A place the camera
// answers with an error response holds no profile; a read without an
// answer (or one whose answer could not be used) fails the scan at once,
// and so do fewer profiles than announced, a scan that outlasts its time
// limit, and Ctrl-C (which cancels the read in progress).
Json ReadProfiles(Session& session, const Console& console, const CameraRef& camera,
                  const STRUCT_WS_RESPONDER_CFG& config, bool showSecrets) {
  const uint32_t claimedPlaces = config.dwMaxNumProfiles;
  const uint32_t claimedProfiles = config.dwNumProfiles;
  const uint32_t places = std::min(claimedPlaces, kMaxProfilePlaces);
  if (claimedPlaces > kMaxProfilePlaces) {
    console.Warn(camera.Label() + ": the camera claims " + std::to_string(claimedPlaces) +
                 " profile places; only the first " + std::to_string(kMaxProfilePlaces) + " are read");
  }
  const uint32_t expected = std::min(claimedProfiles, places);
  const auto deadline = std::chrono::steady_clock::now() + Limits().profileScan;
  Json profiles = Json::array();
  FailureDetail empty;  // the answer of the latest place that held no profile (none yet: all 0)
  for (uint32_t index = 0; index < places && profiles.size() < expected; ++index) {
    if (InterruptScope::Requested()) throw InterruptedError("reading the wireless profiles");
    if (index > 0 && std::chrono::steady_clock::now() > deadline) {
      throw session.Failure(camera, "reading the wireless profiles",
                            "it took longer than " + SecondsText(Limits().profileScan) + " (" +
                                std::to_string(index) + " of " + std::to_string(places) + " places read)",
                            empty);
    }
    STRUCT_WS_PROFILE profile{};
    const auto read = [&] { return session.Manager().WsGetProfile(camera.id.c_str(), index, &profile); };
    if (!session.Cancellable(camera, read)) {
      const FailureDetail failed = session.LastFailure(camera);
      if (failed.failure != CAMERA_FAILURE_RESPONSE) {
        throw session.Failure(camera, "reading the wireless profiles",
                              "place " + std::to_string(index) + " could not be read", failed);
      }
      empty = failed;
      continue;
    }
    Json entry = {{"index", index}};
    entry.update(ProfileJson(profile, showSecrets));
    console.Line(std::to_string(index) + "  \"" + entry["name"].get<std::string>() + "\"  network \"" +
                 entry["wlan"]["ssid"].get<std::string>() + "\"");
    profiles.push_back(std::move(entry));
  }
  if (profiles.size() < expected) {
    throw session.Failure(camera, "reading the wireless profiles",
                          "the camera reports " + std::to_string(claimedProfiles) + " profile(s), but only " +
                              std::to_string(profiles.size()) + " could be read",
                          empty);
  }
  return profiles;
}

}  // namespace

int WirelessCommand(Session& session, const Console& console, const std::string& deviceId,
                    const WirelessOptions& options) {
  const CameraRef camera = session.One(deviceId);
  CameraManager& manager = session.Manager();
  const char* id = camera.id.c_str();
  const std::string& action = options.action;
  // Each camera command is cancelled by Ctrl-C (and then fails as
  // interrupted): true when it succeeded.
  auto run = [&](auto call) { return session.Cancellable(camera, call) != 0; };

  if (action == "status") {
    STRUCT_WS_RESPONDER_CFG config{};
    if (!run([&] { return manager.WsGetResponderCfg(id, &config); })) {
      session.Fail(camera, "reading the wireless configuration", Hint(session, camera));
    }
    const Json json = ResponderJson(config);
    console.Line(camera.id + ": wireless name \"" + json["name"].get<std::string>() + "\"");
    console.Line("  profiles: " + std::to_string(json["profiles"].get<unsigned>()) + " of " +
                 std::to_string(json["maxProfiles"].get<unsigned>()) + ", active profile " +
                 std::to_string(json["activeProfile"].get<unsigned>()));
    console.Line("  device ID " + json["deviceId"].get<std::string>() + ", database version " +
                 std::to_string(json["databaseVersion"].get<unsigned>()));
    console.Document({{"camera", camera.id}, {"responder", json}});
  } else if (action == "profiles") {
    STRUCT_WS_RESPONDER_CFG config{};
    if (!run([&] { return manager.WsGetResponderCfg(id, &config); })) {
      session.Fail(camera, "reading the wireless configuration", Hint(session, camera));
    }
    const Json profiles = ReadProfiles(session, console, camera, config, options.showSecrets);
    if (profiles.empty()) console.Line(camera.id + ": no wireless profiles");
    console.Document({{"camera", camera.id}, {"profiles", profiles}});
  } else if (action == "get") {
    STRUCT_WS_PROFILE profile{};
    if (!run([&] { return manager.WsGetProfile(id, options.index, &profile); })) {
      session.Fail(camera, "reading the wireless profile", Hint(session, camera));
    }
    Json document = ProfileJson(profile, options.showSecrets);
    if (!options.file.empty()) {
      std::string error;
      // Profiles name networks and servers: readable by the owner only.
      if (!WriteNewFile(options.file, JsonText(document, 2) + "\n", 0600, &error)) {
        throw CommandError(kExitFileError, error);
      }
      console.Line("profile " + std::to_string(options.index) + " written to " + options.file +
                   (options.showSecrets ? " (with its secrets)" : " (without its secrets)"));
      console.Document({{"camera", camera.id}, {"index", options.index}, {"file", options.file}});
    } else {
      PrintProfile(console, options.index, profile, options.showSecrets);
      console.Document({{"camera", camera.id}, {"index", options.index}, {"profile", std::move(document)}});
    }
  } else if (action == "set") {
    std::ifstream file(options.file);
    if (!file) throw CommandError(kExitFileError, "cannot read " + options.file + ": " + std::strerror(errno));
    Json document = Json::parse(file, nullptr, false);
    if (document.is_discarded()) throw CommandError(kExitUsage, options.file + " is not valid JSON");
    // Fields the file leaves out (the secrets of a file written without
    // them, for example) keep the values of the profile in that place.
    STRUCT_WS_PROFILE base{};
    STRUCT_WS_PROFILE current{};
    if (run([&] { return manager.WsGetProfile(id, options.index, &current); })) {
      base = current;
    } else if (InterruptScope::Requested()) {
      throw InterruptedError("reading the wireless profile");
    }
    STRUCT_WS_PROFILE profile{};
    std::string error;
    if (!ProfileFromJson(document, base, &profile, &error)) throw CommandError(kExitUsage, options.file + ": " + error);
    if (!run([&] { return manager.WsSetProfile(id, options.index, options.insertMode, &profile); })) {
      session.Fail(camera, "writing the wireless profile", Hint(session, camera));
    }
    console.Line(camera.id + ": profile " + std::to_string(options.index) + " written");
    console.Document({{"camera", camera.id}, {"index", options.index}, {"written", true}});
  } else if (action == "delete") {
    if (!run([&] { return manager.WsDeleteProfile(id, options.index); })) {
      session.Fail(camera, "deleting the wireless profile", Hint(session, camera));
    }
    console.Line(camera.id + ": profile " + std::to_string(options.index) + " deleted");
    console.Document({{"camera", camera.id}, {"index", options.index}, {"deleted", true}});
  } else if (action == "mode") {
    if (!run([&] { return manager.WsSetProfileMode(id, options.profileMode); })) {
      session.Fail(camera, "setting the wireless profile mode", Hint(session, camera));
    }
    console.Line(camera.id + ": profile mode set to " + std::to_string(options.profileMode));
    console.Document({{"camera", camera.id}, {"profileMode", options.profileMode}});
  } else if (action == "auth") {
    Secret password;
    ReadPassword(options, password);
    if (!run([&] { return manager.WsAuthenticate(id, password.text.data()); })) {
      session.Fail(camera, "authenticating to the wireless function", Hint(session, camera));
    }
    console.Line(camera.id + ": authenticated");
    console.Document({{"camera", camera.id}, {"authenticated", true}});
  } else if (action == "reset-password") {
    if (!run([&] { return manager.WsResetPassword(id); })) {
      session.Fail(camera, "resetting the wireless password", Hint(session, camera));
    }
    console.Line(camera.id + ": wireless password reset");
    console.Document({{"camera", camera.id}, {"passwordReset", true}});
  } else if (action == "srf") {
    // The camera's answer is the outcome of the inquiry itself; without one
    // (or stopped by Ctrl-C) it has none.
    const bool enabled = run([&] { return manager.InquireSRFEnable(id); });
    if (!enabled && session.LastFailure(camera).failure != CAMERA_FAILURE_RESPONSE) {
      session.Fail(camera, "asking whether SRF is enabled");
    }
    console.Line(camera.id + ": SRF " + (enabled ? "enabled" : "not enabled"));
    console.Document({{"camera", camera.id}, {"srfEnabled", enabled}});
  } else {
    throw CommandError(kExitUsage, "unknown wifi action '" + action + "'");
  }
  return kExitOk;
}

}  // namespace lumacord::cli
