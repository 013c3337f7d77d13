#include "Transfers.h"

#include <algorithm>
#include <chrono>

#include "Describe.h"
#include "ExitCodes.h"
#include "Hook.h"
#include "Interrupt.h"
#include "Limits.h"
#include "OutputFiles.h"
#include "PictureNamer.h"
#include "Progress.h"

namespace lumacord::cli {
namespace {

const char* const kCollecting = "collecting the new pictures";

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Runs call(), a camera command of a transfer inside which the host thread
// waits, so that Ctrl-C meanwhile cancels it (Session::Cancellable); once
// it is cancelled, the user is told through tell() on the watcher's thread
// what becomes of the transfer. The command's caller sees the stop once
// call() returns.
template <class Call>
auto WaitingOnCamera(Session& session, const CameraRef& camera, const std::string& stopping,
                     const std::function<void(const std::string&)>& tell, Call call) {
  return session.Cancellable(camera, call, [&] { tell("Ctrl-C: " + stopping); });
}

}  // namespace

void SetNaming(Session& session, const CameraRef& camera, Naming::Kind kind) {
  session.Manager().SetDownloadFileType(camera.id.c_str(), kind == Naming::kTime ? 1 : 0);
}

std::string CameraModel(Session& session, const CameraRef& camera) {
  CString model;
  return session.Manager().GetModelName(camera.id.c_str(), &model) ? model.str() : "";
}

void PlaceFile(Session& session, const CameraRef& camera, PictureNamer& namer, SavedFile& file,
               const std::string& cameraName) {
  std::string error;
  if (!namer.Place(file, cameraName, CameraModel(session, camera), &error)) {
    throw CommandError(kExitFileError, camera.Label() + ": " + error, camera.id);
  }
}

std::optional<CommandError> CollectNewPictures(Session& session, const Console& console, const CameraRef& camera) {
  // One polling collects the objects of one capture (up to its
  // capture-complete event) and the events handed out with them; it is
  // repeated while it finds more.
  size_t collected = CollectedObjects(session, camera).size();
  const auto deadline = std::chrono::steady_clock::now() + Limits().collection;
  const auto tell = [&](const std::string& text) { console.Warn(text); };
  std::optional<CommandError> failure;  // the first collection that broke off
  for (;;) {
    if (InterruptScope::Requested()) throw InterruptedError(kCollecting);
    CameraDevice* device = session.Device(camera);
    ULONGLONG ticket = 0;
    if (device == nullptr || !device->PostCommandMessage(CMD_GET_CAPTURED_IMAGES, 0, &ticket)) {
      session.Fail(camera, kCollecting);
    }
    WaitingOnCamera(session, camera, "cancelling the collection of the new pictures on " + camera.id, tell,
                    [&] { return device->WaitForCommand(ticket, INFINITE); });
    // A collection that finds nothing new fails without a failed step; one
    // whose polling or object information failed names it.
    const FailureDetail detail = session.LastFailure(camera);
    if (detail.errorCode != 0 && detail.failure != CAMERA_FAILURE_NONE) {
      CommandError error = session.Failure(camera, kCollecting, "", detail);
      if (error.ExitCode() == kExitInterrupted) throw error;
      // The library keeps what a collection could not list for the next one
      // on the device (not for another run): a camera still connected is
      // asked once more, so that those pictures are downloaded.
      if (failure || !device->IsConnected()) return failure ? failure : error;
      failure = error;
      continue;
    }
    if (InterruptScope::Requested()) throw InterruptedError(kCollecting);
    const size_t now = CollectedObjects(session, camera).size();
    if (now <= collected) return failure;
    collected = now;
    if (std::chrono::steady_clock::now() > deadline) {
      console.Warn(camera.Label() + ": the camera kept reporting new pictures for " +
                   SecondsText(Limits().collection) + "; the ones reported until then are downloaded");
      return failure;
    }
  }
}

std::vector<DWORD> CollectedObjects(Session& session, const CameraRef& camera) {
  CDWordArray handles;
  session.Manager().GetRegistHandles(camera.id.c_str(), &handles);
  std::vector<DWORD> objects;
  for (INT_PTR i = 0; i < handles.GetSize(); ++i) objects.push_back(handles[i]);
  return objects;
}

std::vector<SavedFile> DownloadCollected(Session& session, const Console& console, const CameraRef& camera,
                                         const std::string& folder, bool deleteAfter,
                                         const std::function<void(const SavedFile&)>& saved,
                                         std::set<DWORD>* passOver, PictureNamer* namer) {
  std::vector<SavedFile> files;
  std::set<DWORD> tried;  // objects of no downloadable format stay in the list
  for (;;) {
    if (InterruptScope::Requested()) throw InterruptedError("downloading");
    // The list as it is now: the device thread may have downloaded some of
    // it by itself meanwhile (pictures in camera memory).
    const std::vector<DWORD> list = CollectedObjects(session, camera);
    const auto next = std::find_if(list.begin(), list.end(), [&](DWORD handle) {
      return tried.count(handle) == 0 && (passOver == nullptr || passOver->count(handle) == 0);
    });
    if (next == list.end()) break;
    const DWORD handle = *next;
    tried.insert(handle);
    CameraDevice* device = session.Device(camera);
    if (device == nullptr) session.Fail(camera, "downloading");
    const std::string before = device->GetLatestDownloadFilePath().str();
    // The name the library gives the object, before a taken name moves it
    // on: what the pattern's %f and %C are made of.
    CameraObjectInfo info;
    const bool known =
        namer != nullptr && session.Manager().GetCameraObjectInfo(camera.id.c_str(), handle, &info) != 0;
    TransferProgress progress(console, folder, device);
    progress.StartThread();
    const auto started = std::chrono::steady_clock::now();
    const int ok = WaitingOnCamera(
        session, camera, "cancelling the download from " + camera.id + "; the picture stays on the camera",
        [&](const std::string& text) { progress.Warn(text); },
        [&] {
          return session.Manager().DownloadSelectImageItem(camera.id.c_str(), folder.c_str(), handle,
                                                           deleteAfter ? 1 : 0);
        });
    progress.Stop();
    if (!ok) {
      if (InterruptScope::Requested()) throw InterruptedError("downloading");
      if (passOver != nullptr) passOver->insert(handle);
      throw session.Failure(camera, "downloading object " + HexCode(handle), "", std::nullopt, folder);
    }
    const std::string path = device->GetLatestDownloadFilePath().str();
    // Not a downloadable format: nothing was written.
    if (path == before) continue;
    SavedFile file;
    file.deviceId = camera.id;
    file.path = path;
    file.bytes = FileSize(path);
    file.keptAsTemporary = EndsWith(path, ".tmp");
    const std::string name = path.substr(path.find_last_of('/') + 1);
    progress.Finished(name, file.bytes,
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    if (namer != nullptr) {
      const std::string cameraName = known ? CameraObjectFileName(info).str() : "";
      PlaceFile(session, camera, *namer, file, cameraName.empty() ? name : cameraName);
    }
    files.push_back(file);
    if (saved) saved(file);
  }
  return files;
}

std::optional<PictureNamer> MakeNamer(const Naming& naming, const std::string& folder) {
  if (naming.pattern.empty()) return std::nullopt;
  std::string error;
  std::optional<FileNamePattern> pattern = FileNamePattern::Parse(naming.pattern, &error);
  if (!pattern) throw CommandError(kExitUsage, error);
  return PictureNamer(std::move(*pattern), folder, naming.counterStart, naming.utc);
}

void ReportTaken(const Console& console, const SavedFile& file) {
  if (!file.takenPath.empty()) console.Warn(file.takenPath + " exists already, so the picture was saved as " + file.path);
}

void ReportSaved(const Console& console, const SavedFile& file) {
  console.Line("saved " + file.path + " (" + BytesText(file.bytes) + ")");
  ReportTaken(console, file);
  if (file.keptAsTemporary) {
    console.Warn("a file of the same name exists already, so the download was kept as " + file.path +
                 " (name downloads by time with --name time)");
  }
}

Json SavedFileJson(const SavedFile& file) {
  Json json = {{"camera", file.deviceId}, {"path", file.path}, {"bytes", file.bytes}};
  if (file.keptAsTemporary) json["keptAsTemporary"] = true;
  if (!file.takenPath.empty()) json["renamedFrom"] = file.takenPath;
  return json;
}

void RunSavedHook(const Console& console, const CameraRef& camera, const SavedFile& file, unsigned shot) {
  RunHook(console, {"download", file.path, camera.id, camera.model, shot});
}

HookedRun::HookedRun(const Console& console, std::vector<CameraRef> cameras)
    : m_console(console), m_cameras(std::move(cameras)) {
  for (const CameraRef& camera : m_cameras) RunHook(m_console, {"start", "", camera.id, camera.model, 0});
}

HookedRun::~HookedRun() {
  for (const CameraRef& camera : m_cameras) RunHook(m_console, {"stop", "", camera.id, camera.model, 0});
}

}  // namespace lumacord::cli
