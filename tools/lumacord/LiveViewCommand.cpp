// liveview, and the live-view run the demo shares.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "Commands.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "OutputFiles.h"

namespace lumacord::cli {
namespace {

// Room for the largest frame the library keeps (a live-view object is at
// most 921,672 bytes, its picture 384 bytes less).
constexpr UINT kFrameBufferSize = 1024 * 1024;
// How often the newest frame is looked at.
constexpr auto kFramePoll = std::chrono::milliseconds(10);
// Live view that delivers no new frame for this long has stalled.
constexpr auto kFrameStall = std::chrono::seconds(15);
// After Ctrl-C, how long stopping live view may take before it is cancelled
// too: the stop reaches the camera within its first steps, and then waits a
// second for the camera to settle and, for a camera that stays busy, up to
// minutes.
constexpr auto kStopGrace = std::chrono::milliseconds(1500);

// Whether a frame is a whole JPEG stream: from its start-of-image marker to
// its end-of-image marker (the library has dropped the padding behind it).
bool IsWholeJpeg(const std::vector<BYTE>& frame) {
  const size_t n = frame.size();
  return n >= 4 && frame[0] == 0xFF && frame[1] == 0xD8 && frame[n - 2] == 0xFF && frame[n - 1] == 0xD9;
}

// Throws once live view can no longer deliver. Under a running live view
// only a lost connection turns it off (also when the device connected again
// by itself since).
void CheckLiveViewRunning(Session& session, const CameraRef& camera) {
  CameraDevice* device = session.Device(camera);
  if (device == nullptr || !device->IsLiveViewRunning()) {
    throw CommandError(kExitFailed, camera.Label() + ": live view ended: the camera was disconnected", camera.id);
  }
}

// Stops live view on the camera: 1 when it stopped. After Ctrl-C the frame
// request in flight is cancelled first, so that the stop comes next, and the
// stop itself once it has had kStopGrace.
int StopLiveView(Session& session, const CameraRef& camera) {
  if (InterruptScope::Requested()) session.Manager().CancelTransaction(camera.id.c_str());
  return session.Cancellable(
      std::vector<std::string>{camera.id}, [&] { return session.Manager().LiveView(camera.id.c_str(), 0); }, {},
      kStopGrace);
}

}  // namespace

LiveViewResult RunLiveView(Session& session, const CameraRef& camera, const std::string& folder, unsigned frames,
                           double seconds, MjpegOutput* stream) {
  unsigned number = 0;
  if (stream == nullptr) {
    PrepareFolder(folder);
    number = NextFileNumber(folder, "frame-", ".jpg");
  }
  CameraManager& manager = session.Manager();
  if (!session.Cancellable(camera, [&] { return manager.LiveView(camera.id.c_str(), 1); })) {
    // A start that failed (or was cancelled) once the camera had switched
    // leaves live view running there.
    const CommandError failure =
        session.Failure(camera, "starting live view", "the camera may not allow live view in its present state");
    CameraDevice* device = session.Device(camera);
    if (device != nullptr && device->IsLiveViewRunning()) StopLiveView(session, camera);
    throw failure;
  }
  // Live view is stopped on every way out.
  struct Stopper {
    Session& session;
    const CameraRef& camera;
    bool active = true;
    ~Stopper() {
      if (active) StopLiveView(session, camera);
    }
  } stopper{session, camera};

  LiveViewResult result;
  std::vector<BYTE> buffer(kFrameBufferSize), last;
  const auto started = std::chrono::steady_clock::now();
  auto lastNew = started;
  const auto until = started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds));
  while (!InterruptScope::Requested()) {
    const auto now = std::chrono::steady_clock::now();
    if (frames != 0 ? result.frames >= frames : now >= until) break;
    CheckLiveViewRunning(session, camera);
    if (now - lastNew > kFrameStall) {
      throw CommandError(kExitFailed, camera.Label() + ": live view delivered no new frame for " +
                                          std::to_string(kFrameStall.count()) + " s", camera.id);
    }
    UINT size = 0;
    if (manager.GetLiveViewImageData(camera.id.c_str(), buffer.data(), kFrameBufferSize, &size) && size > 0 &&
        (size != last.size() || std::memcmp(buffer.data(), last.data(), size) != 0)) {
      const auto arrived = std::chrono::steady_clock::now();
      // A frame that came in after the time was up is not part of the run.
      if (frames == 0 && arrived > until) break;
      last.assign(buffer.begin(), buffer.begin() + size);
      if (!IsWholeJpeg(last)) {
        throw CommandError(kExitFailed, camera.Label() + ": live view frame " + std::to_string(result.frames + 1) +
                                            " is not a JPEG picture", camera.id);
      }
      lastNew = arrived;
      if (stream != nullptr) {
        if (!stream->Write(last.data(), last.size())) {
          result.readerClosed = true;
          break;
        }
      } else {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%04u.jpg", number++);
        const std::string path = JoinPath(folder, name);
        std::string error;
        if (!WriteNewFile(path, last.data(), last.size(), 0666, &error)) throw CommandError(kExitFileError, error);
        result.files.push_back(path);
      }
      ++result.frames;
      result.seconds = std::chrono::duration<double>(lastNew - started).count();
      continue;
    }
    session.Wait(kFramePoll, [] { return false; });
  }
  if (result.frames == 0 && !InterruptScope::Requested() && !result.readerClosed) {
    char text[96];
    std::snprintf(text, sizeof text, ": live view delivered no frame in %.1f s", seconds);
    throw CommandError(kExitFailed, camera.Label() + text, camera.id);
  }
  stopper.active = false;
  if (!StopLiveView(session, camera)) session.Fail(camera, "stopping live view");
  return result;
}

int LiveViewCommand(Session& session, const Console& console, const std::string& deviceId,
                    const LiveViewOptions& options) {
  const CameraRef camera = session.One(deviceId);
  const std::string where = options.stream != nullptr ? "written to standard output" : "saved in " + options.folder;
  if (options.frames != 0) {
    console.Line(camera.id + ": live view until " + std::to_string(options.frames) + " frames are " + where);
  } else {
    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.1f", options.seconds);
    console.Line(camera.id + ": live view for " + std::string(seconds) + " s, frames " + where);
  }
  std::optional<MjpegOutput> stream;
  if (options.stream != nullptr) stream.emplace(*options.stream);
  const LiveViewResult result = RunLiveView(session, camera, options.folder, options.frames, options.seconds,
                                            stream ? &*stream : nullptr);
  char rate[96];
  std::snprintf(rate, sizeof rate, "%u frames in %.1f s: %.1f frames/s", result.frames, result.seconds,
                result.FramesPerSecond());
  console.Line(camera.id + ": " + rate);
  if (result.readerClosed) console.Line(camera.id + ": standard output was closed; live view stopped");
  Json document = {{"camera", camera.id}};
  if (stream) {
    document["stdout"] = true;
    document["readerClosed"] = result.readerClosed;
  } else {
    document["folder"] = options.folder;
  }
  document["frames"] = result.frames;
  document["seconds"] = result.seconds;
  document["framesPerSecond"] = result.FramesPerSecond();
  if (!stream) document["files"] = result.files;
  console.Document(document);
  // A reader that went away (ffmpeg ended) ends the run as asked for.
  const bool complete = result.readerClosed ||
                        (options.frames != 0 ? result.frames >= options.frames : !InterruptScope::Requested());
  return complete ? kExitOk : kExitInterrupted;
}

}  // namespace lumacord::cli
