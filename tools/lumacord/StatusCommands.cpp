// list, info, mode and media.
#include <functional>

#include "CameraInfo.h"
#include "Commands.h"
#include "Describe.h"
#include "ExitCodes.h"

namespace lumacord::cli {

int ListCommand(Session& session, const Console& console) {
  const std::vector<CameraRef> cameras = session.Cameras();
  Json list = Json::array();
  for (const CameraRef& camera : cameras) {
    list.push_back(CameraJson(camera));
    console.Line(camera.id + "  " + camera.model + "  " + camera.name);
  }
  console.Document({{"cameras", std::move(list)}});
  return kExitOk;
}

int InfoCommand(Session& session, const Console& console, const std::string& deviceId) {
  Json list = Json::array();
  bool first = true;
  for (const CameraRef& camera : session.Some(deviceId)) {
    const CameraInfo info = ReadCameraInfo(session, camera);
    list.push_back(CameraInfoJson(info));
    if (!first) console.Line("");
    first = false;
    for (const std::string& line : CameraInfoLines(info, "")) console.Line(line);
  }
  console.Document({{"cameras", std::move(list)}});
  return kExitOk;
}

namespace {

// Runs set() on the named camera, or on every camera with `all`; throws
// with `what` for the first that fails. Returns the IDs done.
Json OnTargets(Session& session, const std::string& deviceId, bool all, const std::string& what,
               const std::function<int(const char*)>& set) {
  const std::vector<CameraRef> cameras = all ? session.Cameras() : std::vector<CameraRef>{session.One(deviceId)};
  Json done = Json::array();
  for (const CameraRef& camera : cameras) {
    if (!set(camera.id.c_str())) session.Fail(camera, what);
    done.push_back(camera.id);
  }
  return done;
}

}  // namespace

int ModeCommand(Session& session, const Console& console, const std::string& deviceId, bool all,
                const std::string& mode) {
  // The flag is TRUE for the camera's own mode; the camera receives 0 for
  // it and 1 for the host-controlled mode.
  const int cameraMode = mode == "camera" ? 1 : 0;
  Json done = OnTargets(session, deviceId, all, "setting the camera mode",
                        [&](const char* id) { return session.Manager().SetCameraMode(id, cameraMode); });
  for (const Json& id : done) console.Line(id.get<std::string>() + ": camera mode set to " + mode);
  console.Document({{"mode", mode}, {"cameras", std::move(done)}});
  return kExitOk;
}

int MediaCommand(Session& session, const Console& console, const std::string& deviceId, bool all,
                 const std::string& medium) {
  const int mediaType = medium == "memory" ? 1 : 0;
  Json done = OnTargets(session, deviceId, all, "setting the recording medium",
                        [&](const char* id) { return session.Manager().SetRecordingMedia(id, mediaType); });
  for (const Json& id : done) {
    console.Line(id.get<std::string>() + ": recording medium set to " + RecordingMediumText(mediaType));
  }
  console.Document({{"recordingMedium", medium}, {"cameras", std::move(done)}});
  return kExitOk;
}

}  // namespace lumacord::cli
