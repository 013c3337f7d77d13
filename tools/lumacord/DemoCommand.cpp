// demo: the whole tour on a simulated camera.
#include <cstdio>

#include "CameraInfo.h"
#include "Commands.h"
#include "Describe.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "OutputFiles.h"
#include "SimCameras.h"

namespace lumacord::cli {
namespace {

constexpr unsigned kDemoShots = 2;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

void WriteDocument(const std::string& path, const Json& document) {
  std::string error;
  if (!WriteNewFile(path, JsonText(document, 2) + "\n", 0666, &error)) throw CommandError(kExitFileError, error);
}

}  // namespace

int DemoCommand(const Console& console, const DemoOptions& options) {
  const std::string model = CheckSimulatedModels({options.model}).front();
  std::string error;
  const std::string folder = MakeRunFolder(options.folder, &error);
  if (folder.empty()) throw CommandError(kExitFileError, error);
  const std::string images = JoinPath(folder, "images");
  const std::string frames = JoinPath(folder, "liveview");

  console.Line("Lumacord demo on a simulated " + model + " camera; files go to " + folder);
  UseSimulatedCameras({model});
  Session session(console);
  session.Open();
  // Only the simulated camera takes part: nothing is sent to a real one.
  CameraRef camera;
  for (const CameraRef& candidate : session.Cameras()) {
    if (candidate.id.rfind("sim:", 0) == 0 && camera.id.empty()) camera = candidate;
  }
  if (camera.id.empty()) throw CommandError(kExitNoCamera, "the simulated camera did not appear");
  session.KeepOnly({camera});
  SetNaming(session, camera, Naming::kCamera);
  console.Line("");
  console.Line("1. connected " + camera.id + " (" + camera.model + ")");

  const CameraInfo info = ReadCameraInfo(session, camera);
  const Json infoJson = CameraInfoJson(info);
  WriteDocument(JoinPath(folder, "info.json"), infoJson);
  console.Line("2. camera information (also in " + JoinPath(folder, "info.json") + "):");
  for (const std::string& line : CameraInfoLines(info, "     ")) console.Line(line);

  for (unsigned shot = 1; shot <= kDemoShots; ++shot) TakePicture(session, camera);
  console.Line("3. took " + std::to_string(kDemoShots) + " pictures");

  PrepareFolder(images);
  Json saved = Json::array();
  uint64_t savedBytes = 0;
  console.Line("4. downloading them to " + images + ":");
  DownloadCollected(session, console, camera, images, false, [&](const SavedFile& file) {
    console.Line("     " + file.path + " (" + BytesText(file.bytes) + ")");
    saved.push_back(SavedFileJson(file));
    savedBytes += file.bytes;
  });

  console.Line("5. live view for " + Seconds(options.liveViewSeconds) + " s ...");
  const LiveViewResult live = RunLiveView(session, camera, frames, 0, options.liveViewSeconds);
  console.Line("     " + std::to_string(live.frames) + " frames in " + Seconds(live.seconds) + " s (" +
               Seconds(live.FramesPerSecond()) + " frames/s), saved in " + frames);
  session.Close();

  const Json summary = {
      {"folder", folder},
      {"camera", CameraJson(camera)},
      {"info", JoinPath(folder, "info.json")},
      {"pictures", {{"taken", kDemoShots}, {"folder", images}, {"files", saved}}},
      {"liveView",
       {{"folder", frames},
        {"frames", live.frames},
        {"seconds", live.seconds},
        {"framesPerSecond", live.FramesPerSecond()},
        {"files", live.files}}},
  };
  WriteDocument(JoinPath(folder, "summary.json"), summary);
  console.Line("");
  console.Line("Summary");
  console.Line("  camera:     " + camera.model + " (simulated, " + camera.id + ")");
  console.Line("  pictures:   " + std::to_string(saved.size()) + " files, " + BytesText(savedBytes) + ", in " + images);
  console.Line("  live view:  " + std::to_string(live.frames) + " frames at " + Seconds(live.FramesPerSecond()) +
               " frames/s, in " + frames);
  console.Line("  info:       " + JoinPath(folder, "info.json"));
  console.Line("  summary:    " + JoinPath(folder, "summary.json"));
  console.Document(summary);
  if (InterruptScope::Requested()) {
    console.Warn("live view was cut short by Ctrl-C");
    return kExitInterrupted;
  }
  return kExitOk;
}

}  // namespace lumacord::cli
