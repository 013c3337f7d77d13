#include "Transfers.h"

#include <chrono>

#include "Describe.h"
#include "OutputFiles.h"
#include "Progress.h"

namespace lumacord::cli {
namespace {

bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

void SetNaming(Session& session, const CameraRef& camera, Naming naming) {
  session.Manager().SetDownloadFileType(camera.id.c_str(), naming == Naming::kTime ? 1 : 0);
}

void CollectNewPictures(Session& session, const CameraRef& camera) {
  // One polling collects the objects of one capture (up to its
  // capture-complete event); it is repeated while it finds more. "Nothing
  // new" and a failed poll end alike, with nothing added.
  size_t collected = CollectedObjects(session, camera).size();
  for (;;) {
    CameraDevice* device = session.Device(camera);
    ULONGLONG ticket = 0;
    if (device == nullptr || !device->PostCommandMessage(CMD_GET_CAPTURED_IMAGES, 0, &ticket)) return;
    device->WaitForCommand(ticket, INFINITE);
    const size_t now = CollectedObjects(session, camera).size();
    if (now <= collected) return;
    collected = now;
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
                                         const std::function<void(const SavedFile&)>& saved) {
  std::vector<SavedFile> files;
  for (DWORD handle : CollectedObjects(session, camera)) {
    CameraDevice* device = session.Device(camera);
    if (device == nullptr) session.Fail(camera, "downloading");
    const std::string before = device->GetLatestDownloadFilePath().str();
    TransferProgress progress(console, folder, device);
    progress.StartThread();
    const auto started = std::chrono::steady_clock::now();
    const int ok = session.Manager().DownloadSelectImageItem(camera.id.c_str(), folder.c_str(), handle,
                                                             deleteAfter ? 1 : 0);
    progress.Stop();
    if (!ok) session.Fail(camera, "downloading object " + HexCode(handle));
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
    files.push_back(file);
    if (saved) saved(file);
  }
  return files;
}

void ReportSaved(const Console& console, const SavedFile& file) {
  console.Line("saved " + file.path + " (" + BytesText(file.bytes) + ")");
  if (file.keptAsTemporary) {
    console.Warn("a file of the same name exists already, so the download was kept as " + file.path +
                 " (name downloads by time with --name time)");
  }
}

Json SavedFileJson(const SavedFile& file) {
  Json json = {{"camera", file.deviceId}, {"path", file.path}, {"bytes", file.bytes}};
  if (file.keptAsTemporary) json["keptAsTemporary"] = true;
  return json;
}

}  // namespace lumacord::cli
