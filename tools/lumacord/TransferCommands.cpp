// capture, download and watch.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>

#include "Commands.h"
#include "Describe.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "OutputFiles.h"
#include "PictureNamer.h"
#include "Progress.h"

namespace lumacord::cli {
namespace {

// How long a capture may take until its pictures are reported.
constexpr auto kCaptureWait = std::chrono::seconds(60);
constexpr DWORD kCaptureWaitMs = 60000;

// Each camera's collected objects before a shot.
using KnownObjects = std::map<std::string, std::set<DWORD>>;

KnownObjects Collected(Session& session, const std::vector<CameraRef>& cameras) {
  KnownObjects known;
  for (const CameraRef& camera : cameras) {
    for (DWORD handle : CollectedObjects(session, camera)) known[camera.id].insert(handle);
  }
  return known;
}

// Waits until each camera has reported new objects since `before` (its
// add-item count then) and collected one that `known` does not hold. A
// report of a polling that found nothing (a capture's second object-added
// event, whose objects the first polling took) may come in after `before`,
// so the report alone does not say that this shot's objects are in.
void WaitForPictures(Session& session, const std::vector<CameraRef>& cameras,
                     const std::map<std::string, unsigned>& before, const KnownObjects& known) {
  auto arrived = [&](const CameraRef& camera) {
    if (session.ImagesAdded(camera.id) <= before.at(camera.id)) return false;
    const auto it = known.find(camera.id);
    for (DWORD handle : CollectedObjects(session, camera)) {
      if (it == known.end() || it->second.count(handle) == 0) return true;
    }
    return false;
  };
  const bool done = session.Wait(kCaptureWait, [&] { return std::all_of(cameras.begin(), cameras.end(), arrived); });
  if (done) return;
  if (InterruptScope::Requested()) throw InterruptedError("the capture");
  for (const CameraRef& camera : cameras) {
    if (!arrived(camera)) {
      throw CommandError(kExitFailed, camera.Label() + ": the camera reported no new picture within " +
                                          std::to_string(kCaptureWait.count()) + " s",
                         camera.id);
    }
  }
}

std::map<std::string, unsigned> AddedCounts(Session& session, const std::vector<CameraRef>& cameras) {
  std::map<std::string, unsigned> counts;
  for (const CameraRef& camera : cameras) counts[camera.id] = session.ImagesAdded(camera.id);
  return counts;
}

// Releases the shutter of the camera (deviceId) or of every camera (empty
// ID), the library's TakePicture, while Ctrl-C cancels the shutter commands
// of every camera: 1 when the capture succeeded.
int ReleaseShutter(Session& session, const std::string& deviceId) {
  return session.Cancellable(session.CameraIds(), [&] {
    return deviceId.empty() ? session.Manager().TakePicture(kCaptureWaitMs)
                            : session.Manager().TakePicture(deviceId.c_str());
  });
}

// download fetches only what the camera announced as new; a card that
// holds pictures nonetheless gets a pointer to files get-all.
std::string CardsNote(Session& session, const CameraRef& camera) {
  const std::optional<size_t> files = FilesOnCards(session, camera);
  if (!files || *files == 0) return "";
  return " (the camera announced no new pictures; its cards hold " + std::to_string(*files) +
         " files: 'lumacord files get-all' fetches them)";
}

// The times of a series of shots: shot k is due `interval` after shot k-1
// was due, counted from the first shot's start, so that the time a shot
// takes does not stretch the period. A shot whose time has passed already
// (the one before took longer than the interval) starts at once and is
// reported late, and the series goes on from it: the next one is a whole
// interval after it, never two shots back to back to catch up. Used on the
// host thread only.
class IntervalClock {
 public:
  using Clock = std::chrono::steady_clock;

  IntervalClock(const Console& console, double intervalSeconds)
      : m_console(console),
        m_interval(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(intervalSeconds))),
        m_due(Clock::now()) {}

  // Waits for shot `shot`'s time (at once after Ctrl-C): false when a stop
  // was asked for, true when the shot is to start now.
  bool WaitForTurn(Session& session, unsigned shot) {
    m_due += m_interval;
    const auto now = Clock::now();
    if (m_interval > Clock::duration::zero() && now > m_due + kOnTime) {
      char late[32];
      std::snprintf(late, sizeof late, "%.1f", std::chrono::duration<double>(now - m_due).count());
      m_console.Warn("shot " + std::to_string(shot) + " started " + late +
                     " s late (the shot before took longer than the interval)");
      m_due = now;
    } else if (m_due > now) {
      session.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(m_due - now), [] { return false; });
    }
    return !InterruptScope::Requested();
  }

 private:
  // Lateness below this is not worth a report, and keeps the series' times.
  static constexpr auto kOnTime = std::chrono::milliseconds(50);

  const Console& m_console;
  const Clock::duration m_interval;
  Clock::time_point m_due;  // when the latest shot was due
};

}  // namespace

std::string PrepareFolder(const std::string& folder) {
  std::string error;
  if (!MakeFolder(folder, &error)) throw CommandError(kExitFileError, error);
  return folder;
}

void TakePicture(Session& session, const CameraRef& camera) {
  const KnownObjects known = Collected(session, {camera});
  const std::map<std::string, unsigned> before = AddedCounts(session, {camera});
  if (!ReleaseShutter(session, camera.id)) session.Fail(camera, "taking a picture");
  WaitForPictures(session, {camera}, before, known);
}

int CaptureCommand(Session& session, const Console& console, const std::string& deviceId,
                   const CaptureOptions& options) {
  if (options.all && !deviceId.empty()) throw CommandError(kExitUsage, "give either --device or --all, not both");
  const std::vector<CameraRef> cameras = options.all ? session.Cameras() : std::vector<CameraRef>{session.One(deviceId)};
  if (!options.all && session.Cameras().size() > 1) {
    console.Warn("the shutter of every connected camera is released; the pictures of " + cameras.front().id +
                 " are the ones reported");
  }
  const bool download = !options.downloadFolder.empty();
  std::optional<PictureNamer> namer = MakeNamer(options.naming, options.downloadFolder);
  if (download) PrepareFolder(options.downloadFolder);
  for (const CameraRef& camera : cameras) SetNaming(session, camera, options.naming.kind);

  const HookedRun hooked(console, cameras);
  Json shots = Json::array();
  IntervalClock clock(console, options.intervalSeconds);
  unsigned taken = 0;
  const bool endless = options.count == 0;
  for (unsigned shot = 1; endless || shot <= options.count; ++shot) {
    if (shot > 1 && !clock.WaitForTurn(session, shot)) break;
    // Ctrl-C during a shot (its shutter, its pictures' arrival or their
    // download) ends the series as it does between two shots.
    try {
      KnownObjects known = Collected(session, cameras);
      const std::map<std::string, unsigned> before = AddedCounts(session, cameras);
      if (!ReleaseShutter(session, options.all ? "" : cameras.front().id)) {
        if (InterruptScope::Requested()) break;
        for (const CameraRef& camera : cameras) {
          CameraDevice* device = session.Device(camera);
          if (device == nullptr || device->GetErrorCode() != 0) session.Fail(camera, "taking a picture");
        }
        throw CommandError(kExitFailed, "taking a picture failed on a camera");
      }
      WaitForPictures(session, cameras, before, known);
      ++taken;

      Json results = Json::array();
      for (const CameraRef& camera : cameras) {
        Json result = {{"camera", camera.id}};
        if (download) {
          Json files = Json::array();
          DownloadCollected(session, console, camera, options.downloadFolder, options.deleteAfter,
                            [&](const SavedFile& file) {
                              ReportSaved(console, file);
                              files.push_back(SavedFileJson(file));
                              RunSavedHook(console, camera, file, shot);
                            },
                            nullptr, namer ? &*namer : nullptr);
          result["files"] = std::move(files);
        } else {
          Json objects = Json::array();
          for (DWORD handle : CollectedObjects(session, camera)) {
            if (known[camera.id].count(handle) == 0) objects.push_back(handle);
          }
          console.Line(camera.id + ": shot " + std::to_string(shot) + " made " + std::to_string(objects.size()) +
                       " new object(s), left on the camera");
          result["objects"] = std::move(objects);
        }
        results.push_back(std::move(result));
      }
      shots.push_back({{"shot", shot}, {"results", std::move(results)}});
    } catch (const CommandError& error) {
      if (error.ExitCode() != kExitInterrupted) throw;
      break;
    }
  }
  console.Document({{"shots", std::move(shots)}});
  if (endless) {
    console.Warn("stopped after " + std::to_string(taken) + " shots");
    return kExitInterrupted;
  }
  if (endless) {
    console.Warn("stopped after " + std::to_string(taken) + " shots");
    return kExitInterrupted;
  }
  if (taken < options.count) {
    console.Warn("stopped after " + std::to_string(taken) + " of " + std::to_string(options.count) + " shots");
    return kExitInterrupted;
  }
  return kExitOk;
}

int DownloadCommand(Session& session, const Console& console, const std::string& deviceId,
                    const std::string& folder, bool deleteAfter, const Naming& naming) {
  std::optional<PictureNamer> namer = MakeNamer(naming, folder);
  PrepareFolder(folder);
  Json files = Json::array();
  for (const CameraRef& camera : session.Some(deviceId)) {
    SetNaming(session, camera, naming.kind);
    // What a collection that broke off had listed is downloaded before its
    // failure ends the run.
    const std::optional<CommandError> failed = CollectNewPictures(session, console, camera);
    const std::vector<SavedFile> saved =
        DownloadCollected(
            session, console, camera, folder, deleteAfter,
            [&](const SavedFile& file) {
              ReportSaved(console, file);
              files.push_back(SavedFileJson(file));
              RunSavedHook(console, camera, file);
            },
            nullptr, namer ? &*namer : nullptr);
    if (failed) throw *failed;
    if (saved.empty()) console.Line(camera.id + ": nothing to download" + CardsNote(session, camera));
  }
  console.Document({{"folder", folder}, {"files", std::move(files)}});
  return kExitOk;
}

int WatchCommand(Session& session, const Console& console, const std::string& deviceId, const std::string& folder,
                 bool deleteAfter, const Naming& naming) {
  std::optional<PictureNamer> namer = MakeNamer(naming, folder);
  PrepareFolder(folder);
  const std::vector<CameraRef> cameras = session.Some(deviceId);
  // The command downloads what each camera reports itself (not the
  // library's automatic download), so that every failed download is known.
  // The folder is the device's download folder from the start: a camera
  // recording into its own memory has the device thread download there.
  auto startWatching = [&](const CameraRef& camera) {
    SetNaming(session, camera, naming.kind);
    if (CameraDevice* device = session.Device(camera)) device->SetOutputDir(folder.c_str());
  };
  for (const CameraRef& camera : cameras) startWatching(camera);
  const HookedRun hooked(console, cameras);

  std::set<std::string> reported;
  for (const std::string& name : FinishedFiles(folder)) reported.insert(JoinPath(folder, name));
  unsigned saved = 0, failed = 0;
  int failedExit = kExitOk;  // the exit code of the first failure
  std::map<std::string, std::set<DWORD>> passOver;  // each camera's objects whose download failed
  TransferProgress progress(console, folder);
  auto report = [&](const SavedFile& file) {
    if (!reported.insert(file.path).second) return;
    progress.Clear();
    ++saved;
    console.Line((file.deviceId.empty() ? "" : file.deviceId + ": ") + "saved " + file.path + " (" +
                 BytesText(file.bytes) + ")");
    ReportTaken(console, file);
    if (file.keptAsTemporary) console.Warn("a file of the same name existed, so the download was kept as " + file.path);
    Json event = {{"event", "saved"}};
    event.update(SavedFileJson(file));
    console.Document(event);
    const auto camera = std::find_if(cameras.begin(), cameras.end(),
                                     [&](const CameraRef& c) { return c.id == file.deviceId; });
    RunSavedHook(console, camera == cameras.end() ? CameraRef{} : *camera, file);
  };
  auto reportFailure = [&](const CameraRef& camera, const CommandError& error) {
    ++failed;
    if (failedExit == kExitOk) failedExit = error.ExitCode();
    progress.Clear();
    console.Warn(error.what());
    Json event = {{"event", "failed"}, {"camera", camera.id}, {"message", error.what()}};
    if (error.ErrorCode() != 0) event["errorCode"] = HexCode(error.ErrorCode());
    console.Document(event);
  };
  // Files the device threads wrote by themselves (pictures in camera memory).
  // With a pattern, each is moved to its name (a file the pattern left in
  // the folder itself is among those reported already).
  auto scan = [&] {
    for (const std::string& name : FinishedFiles(folder)) {
      SavedFile file;
      file.deviceId = cameras.size() == 1 ? cameras.front().id : "";
      file.path = JoinPath(folder, name);
      file.bytes = FileSize(file.path);
      if (namer && reported.count(file.path) == 0) {
        try {
          PlaceFile(session, cameras.size() == 1 ? cameras.front() : CameraRef{}, *namer, file, name);
        } catch (const CommandError& error) {
          reportFailure(cameras.front(), error);
          reported.insert(file.path);
          continue;
        }
      }
      report(file);
    }
  };
  // Downloads what the camera has collected. A failed download is reported
  // and the picture left on the camera; watching goes on with the others.
  // Returns how many downloads it tried.
  auto download = [&](const CameraRef& camera) {
    size_t tried = 0;
    for (;;) {
      try {
        return tried + DownloadCollected(session, console, camera, folder, deleteAfter, report,
                                         &passOver[camera.id], namer ? &*namer : nullptr).size();
      } catch (const CommandError& error) {
        if (error.ExitCode() == kExitInterrupted) return tried;
        ++tried;
        reportFailure(camera, error);
        // A camera that has gone has nothing more to download now.
        if (session.Device(camera) == nullptr) return tried;
      }
    }
  };
  // A notice of new pictures that brought nothing to download may come from
  // a collection that failed on the device thread, which the library only
  // announces: the command asks the connected camera itself, so that such a
  // failure is reported and what that collection could not list is
  // collected again.
  auto collect = [&](const CameraRef& camera) {
    CameraDevice* device = session.Device(camera);
    if (device == nullptr || !device->IsConnected()) return;
    try {
      if (std::optional<CommandError> failure = CollectNewPictures(session, console, camera)) {
        reportFailure(camera, *failure);
      }
    } catch (const CommandError& error) {
      if (error.ExitCode() == kExitInterrupted) return;
      reportFailure(camera, error);
    }
    download(camera);
  };
  auto handleNotices = [&] {
    std::set<std::string> added;  // the cameras with new pictures, once each
    for (const CameraNotice& notice : session.TakeNotices()) {
      if (!deviceId.empty() && notice.deviceId != deviceId) continue;
      switch (notice.kind) {
        case CameraNotice::kImageAdded:
          added.insert(notice.deviceId);
          break;
        case CameraNotice::kConnected: {
          for (const CameraRef& camera : session.Cameras()) {
            if (camera.id == notice.deviceId) startWatching(camera);
          }
          progress.Clear();
          console.Line(notice.deviceId + ": connected");
          console.Document({{"event", "connected"}, {"camera", notice.deviceId}});
          break;
        }
        case CameraNotice::kDisconnected:
          progress.Clear();
          console.Line(notice.deviceId + ": disconnected");
          console.Document({{"event", "disconnected"}, {"camera", notice.deviceId}});
          break;
        case CameraNotice::kPropertyChanged:  // a watch follows pictures, not settings
          break;
      }
    }
    for (const CameraRef& camera : session.Cameras()) {
      if (added.count(camera.id) != 0 && !InterruptScope::Requested() && download(camera) == 0) collect(camera);
    }
    scan();
  };

  Json ids = Json::array();
  for (const CameraRef& camera : cameras) ids.push_back(camera.id);
  console.Line("watching " + std::to_string(cameras.size()) + " camera(s); new pictures go to " + folder +
               " (Ctrl-C to stop)");
  console.Document({{"event", "watching"}, {"folder", folder}, {"cameras", ids}});
  while (!InterruptScope::Requested()) {
    session.Wait(std::chrono::hours(1), [&] {
      handleNotices();
      progress.Poll();
      return false;
    });
  }
  // A download that ended at Ctrl-C was renamed to its final name only once
  // complete; the device threads end with the session.
  progress.Stop();
  session.Close();
  scan();
  std::string summary = "stopped; " + std::to_string(saved) + " new file(s) in " + folder;
  if (failed != 0) summary += "; " + std::to_string(failed) + " download(s) failed";
  console.Line(summary);
  console.Document({{"event", "stopped"}, {"files", saved}, {"failed", failed}});
  return failed != 0 ? failedExit : kExitInterrupted;
}

}  // namespace lumacord::cli
