// Getting pictures off a camera: collecting what it reports, downloading
// the collected objects one at a time, and telling the user about each file.
//
// Every wait of these paths inside a camera command goes through one place
// (WaitingOnCamera in Transfers.cpp), where Ctrl-C meanwhile cancels it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Console.h"
#include "Session.h"

namespace lumacord::cli {

struct SavedFile {
  std::string deviceId;
  std::string path;
  uint64_t bytes = 0;
  // A file of the final name existed already: the library kept the data
  // under the temporary ".tmp" name instead of replacing that file.
  bool keptAsTemporary = false;
  // --filename: the pattern's name for the file, taken already, so the file
  // got the next free name of its series (path).
  std::string takenPath;
};

class PictureNamer;

// How downloads are named: by the camera's file names or by the time
// (the library's names), and then, with --filename, moved to a pattern's.
struct Naming {
  enum Kind { kCamera, kTime };
  Kind kind = kCamera;
  std::string pattern;  // empty: the library's names stand
  unsigned counterStart = 1;
  bool utc = false;
};
void SetNaming(Session& session, const CameraRef& camera, Naming::Kind kind);

// Asks the camera for the pictures it has reported as new (taken on the
// camera while nothing listened, for example), again while it finds more
// (for at most the collection time limit, Limits.h), and adds them to the
// objects the library has collected for it. A collection that broke off
// (its event polling or an object's information failed) is returned as the
// error naming its cause; a camera still connected is asked once more
// first, which lists what the failed collection could not (the library
// keeps that for the device's next collection only), and what was
// collected is in the list. The camera keeps the events it did not hand
// out for the next run. Throws CommandError when the camera has left, and
// InterruptedError for Ctrl-C (which cancels the collection in progress).
std::optional<CommandError> CollectNewPictures(Session& session, const Console& console, const CameraRef& camera);
// The objects collected for the camera, oldest first.
std::vector<DWORD> CollectedObjects(Session& session, const CameraRef& camera);
// Downloads the collected objects into folder (which must exist), deleting
// each from the camera after its download when deleteAfter; saved() is told
// of each file as it lands. Objects of a format that is not downloaded, and
// those in `passOver` when given, are left out. Throws CommandError on the
// first failed download, after adding its object to `passOver` (the files
// saved until then stay; the picture stays on the camera; a file that could
// not be written in the folder exits with kExitFileError), and
// InterruptedError for Ctrl-C, which cancels the download in progress (its
// temporary file is removed, the camera keeps its copy). With a namer, each
// file is moved to its pattern's name before saved() hears of it (a file
// that cannot be is a kExitFileError).
std::vector<SavedFile> DownloadCollected(Session& session, const Console& console, const CameraRef& camera,
                                         const std::string& folder, bool deleteAfter,
                                         const std::function<void(const SavedFile&)>& saved,
                                         std::set<DWORD>* passOver = nullptr, PictureNamer* namer = nullptr);
// The camera's model, as the library reports it ("" when it cannot).
std::string CameraModel(Session& session, const CameraRef& camera);
// Moves a file the library saved to the namer's name for cameraName;
// throws CommandError (kExitFileError) when it cannot.
void PlaceFile(Session& session, const CameraRef& camera, PictureNamer& namer, SavedFile& file,
               const std::string& cameraName);

// The line or document for one saved file.
void ReportSaved(const Console& console, const SavedFile& file);
// The warning for a file whose pattern name was taken (nothing otherwise).
void ReportTaken(const Console& console, const SavedFile& file);
Json SavedFileJson(const SavedFile& file);

// The hook (--hook) for a file of camera's that was saved; `shot` is
// capture's number of the shot (0: none).
void RunSavedHook(const Console& console, const CameraRef& camera, const SavedFile& file, unsigned shot = 0);

// The hook's start for each camera when made and its stop when it goes,
// also when the command ends by a failure or Ctrl-C. On the host thread.
class HookedRun {
 public:
  HookedRun(const Console& console, std::vector<CameraRef> cameras);
  ~HookedRun();
  HookedRun(const HookedRun&) = delete;
  HookedRun& operator=(const HookedRun&) = delete;

 private:
  const Console& m_console;
  std::vector<CameraRef> m_cameras;
};

}  // namespace lumacord::cli
