// files: what is on the camera's cards, listed, fetched, previewed and deleted.
//
// Objects are named on the command line by handle (0x00010001 or decimal)
// or by the camera's file name, alone or with its folders
// (DCIM/100VARKO/DSC_0001.JPG), matched without regard to case; a name
// that fits several objects is refused with the candidates. The camera's
// names are outside input: files are written only under the names
// CameraObjectFileName makes of them, in the folder the user gave.
//
// A run's camera commands all happen inside one Session::Cancellable, so
// that Ctrl-C cancels the command in progress (a download leaves no file,
// the camera keeps its copy) and no further one is started.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <strings.h>

#include "Commands.h"
#include "Describe.h"
#include "ExitCodes.h"
#include "Interrupt.h"
#include "OutputFiles.h"
#include "PictureNamer.h"
#include "Progress.h"

namespace lumacord::cli {
namespace {

// Objects read per listing command: the first rows show at once, and a
// card of thousands is never all in memory for the text listing.
constexpr size_t kBatch = 100;
// Folders deeper than this are shown from there on (a camera whose folders
// name each other as parents ends here too).
constexpr int kMaxDepth = 32;

std::string HandleText(DWORD handle) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(handle));
  return text;
}

std::string DateText(const CameraObjectInfo& info) {
  const BOOL has = info.hasCaptureTime ? info.hasCaptureTime : info.hasModificationTime;
  if (!has) return "";
  const SYSTEMTIME& t = info.hasCaptureTime ? info.captureTime : info.modificationTime;
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return text;
}

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// An object and where it is on its card ("DCIM/100VARKO/DSC_0001.JPG").
struct Entry {
  CameraObjectInfo info;
  std::string path;
};

Json EntryJson(const Entry& entry) {
  const CameraObjectInfo& o = entry.info;
  Json json = {{"handle", o.handle},         {"storageId", o.storageId}, {"path", entry.path},
               {"name", o.name.str()},        {"folder", o.IsFolder()},   {"size", o.size},
               {"format", HexCode(o.format)}, {"date", DateText(o)},
               {"protected", o.protectionStatus == CAMERA_PROTECTION_READ_ONLY}};
  if (o.imageWidth != 0) json["width"] = o.imageWidth;
  if (o.imageHeight != 0) json["height"] = o.imageHeight;
  return json;
}

// The table's row: handle, size, date, path (folders end in '/').
std::string Row(const Entry& entry) {
  const CameraObjectInfo& o = entry.info;
  char text[96];
  std::snprintf(text, sizeof text, "%-10s  %10s  %-19s  ", HandleText(o.handle).c_str(),
                o.IsFolder() ? "-" : BytesText(o.size).c_str(), DateText(o).c_str());
  std::string row = text + entry.path + (o.IsFolder() ? "/" : "");
  if (o.protectionStatus == CAMERA_PROTECTION_READ_ONLY) row += "  (protected)";
  return row;
}

const char* const kHeader = "HANDLE            SIZE  DATE                 NAME";

// The camera commands of one run on one camera; a failure throws the
// session's error for it.
class FilesRun {
 public:
  FilesRun(Session& session, CameraRef camera, std::optional<DWORD> storage)
      : m_session(session), m_camera(std::move(camera)), m_storage(storage) {}

  const CameraRef& Camera() const { return m_camera; }
  const char* Id() const { return m_camera.id.c_str(); }
  Session& GetSession() { return m_session; }

  template <class Call>
  void Run(const std::string& what, Call call) {
    if (InterruptScope::Requested()) throw InterruptedError(what);
    if (!call()) throw m_session.Failure(m_camera, what);
  }

  // The storages of the run: the one --storage named, else all of them.
  std::vector<CameraStorage> Storages() {
    std::vector<CameraStorage> all;
    Run("reading the camera's storages", [&] { return m_session.Manager().GetCameraStorages(Id(), &all); });
    if (!m_storage) return all;
    std::string ids;
    for (const CameraStorage& storage : all) {
      if (storage.storageId == *m_storage) return {storage};
      ids += (ids.empty() ? "" : ", ") + HandleText(storage.storageId);
    }
    throw CommandError(kExitUsage,
                       m_camera.Label() + ": no storage " + HandleText(*m_storage) + " (the camera has: " +
                           (ids.empty() ? "none" : ids) + ")",
                       m_camera.id);
  }

  // Reads the objects under the filters in batches, handing each batch to
  // `batch` as it arrives.
  void List(DWORD storageId, WORD format, DWORD parent, const std::function<void(std::vector<Entry>&)>& batch) {
    CameraObjectListing listing;
    Run("listing the objects of storage " + HandleText(storageId), [&] {
      return m_session.Manager().OpenCameraObjectListing(Id(), storageId, format, parent, &listing);
    });
    std::vector<CameraObjectInfo> infos;
    while (!listing.AtEnd()) {
      Run("reading the objects of storage " + HandleText(storageId),
          [&] { return m_session.Manager().ReadCameraObjectListing(Id(), &listing, kBatch, &infos); });
      std::vector<Entry> entries;
      for (CameraObjectInfo& info : infos) {
        Entry entry{std::move(info), ""};
        entry.path = PathOf(entry.info);
        entries.push_back(std::move(entry));
      }
      batch(entries);
    }
  }

  // Reads the storage's folders, so that the paths of its objects are known.
  std::vector<Entry> ReadFolders(DWORD storageId) {
    std::vector<CameraObjectInfo> folders;
    List(storageId, CAMERA_OBJECT_FORMAT_ASSOCIATION, CAMERA_PARENT_ALL, [&](std::vector<Entry>& batch) {
      for (Entry& entry : batch) folders.push_back(entry.info);
    });
    for (const CameraObjectInfo& folder : folders) m_folders[folder.handle] = folder;
    std::vector<Entry> entries;
    for (CameraObjectInfo& folder : folders) {
      Entry entry{std::move(folder), ""};
      entry.path = PathOf(entry.info);
      entries.push_back(std::move(entry));
    }
    return entries;
  }

  // Every file of the run's storages (folders left out), with its path.
  std::vector<Entry> AllFiles() {
    std::vector<Entry> files;
    for (const CameraStorage& storage : Storages()) {
      ReadFolders(storage.storageId);
      List(storage.storageId, CAMERA_FORMAT_ALL, CAMERA_PARENT_ALL, [&](std::vector<Entry>& batch) {
        for (Entry& entry : batch) {
          if (!entry.info.IsFolder()) files.push_back(std::move(entry));
        }
      });
    }
    return files;
  }

  // The objects the arguments name, in their order, each once.
  std::vector<Entry> Resolve(const std::vector<std::string>& args) {
    std::vector<Entry> all;
    const bool byName = std::any_of(args.begin(), args.end(), [](const std::string& a) { return !IsHandle(a); });
    if (byName) {
      for (const CameraStorage& storage : Storages()) {
        for (Entry& folder : ReadFolders(storage.storageId)) all.push_back(std::move(folder));
        List(storage.storageId, CAMERA_FORMAT_ALL, CAMERA_PARENT_ALL, [&](std::vector<Entry>& batch) {
          for (Entry& entry : batch) {
            if (!entry.info.IsFolder()) all.push_back(std::move(entry));
          }
        });
      }
    }
    std::vector<Entry> named;
    std::set<DWORD> seen;
    for (const std::string& arg : args) {
      Entry entry = IsHandle(arg) ? ByHandle(arg) : ByName(arg, all);
      if (seen.insert(entry.info.handle).second) named.push_back(std::move(entry));
    }
    return named;
  }

  // "0x0001000A" or "65546".
  static bool IsHandle(const std::string& arg) {
    const bool hex = arg.size() > 2 && (arg.compare(0, 2, "0x") == 0 || arg.compare(0, 2, "0X") == 0) &&
                     arg.size() <= 10 && arg.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos;
    const bool decimal = !arg.empty() && arg.size() <= 10 && arg.find_first_not_of("0123456789") == std::string::npos;
    return hex || decimal;
  }

  // The folder path of an object's folder ("" at the root).
  std::string FolderPath(DWORD parent) const {
    std::vector<std::string> names;
    for (int depth = 0; parent != 0 && depth < kMaxDepth; ++depth) {
      const auto it = m_folders.find(parent);
      if (it == m_folders.end()) break;
      names.push_back(it->second.name.str());
      parent = it->second.parent;
    }
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += *it + "/";
    return path;
  }

  std::string PathOf(const CameraObjectInfo& info) const { return FolderPath(info.parent) + info.name.str(); }

  // The handles of the folder at `path` and of every folder beneath it.
  std::vector<DWORD> FolderTree(const std::string& path) const {
    std::string wanted = path;
    while (!wanted.empty() && wanted.front() == '/') wanted.erase(0, 1);
    while (!wanted.empty() && wanted.back() == '/') wanted.pop_back();
    std::vector<DWORD> tree;
    for (const auto& [handle, folder] : m_folders) {
      const std::string mine = PathOf(folder);
      if (SameText(mine, wanted) ||
          (mine.size() > wanted.size() && SameText(mine.substr(0, wanted.size() + 1), wanted + "/"))) {
        tree.push_back(handle);
      }
    }
    return tree;
  }

 private:
  Entry ByHandle(const std::string& arg) {
    const DWORD handle = static_cast<DWORD>(std::stoul(arg, nullptr, 0));
    Entry entry;
    Run("reading object " + HandleText(handle),
        [&] { return m_session.Manager().GetCameraObjectInfo(Id(), handle, &entry.info); });
    entry.path = entry.info.name.str();
    return entry;
  }

  Entry ByName(const std::string& arg, const std::vector<Entry>& all) const {
    std::string wanted = arg;
    while (!wanted.empty() && wanted.front() == '/') wanted.erase(0, 1);
    const bool withFolders = wanted.find('/') != std::string::npos;
    std::vector<const Entry*> found;
    for (const Entry& entry : all) {
      if (SameText(withFolders ? entry.path : entry.info.name.str(), wanted)) found.push_back(&entry);
    }
    if (found.size() == 1) return *found.front();
    if (found.empty()) {
      throw CommandError(kExitUsage, m_camera.Label() + ": no object named '" + arg +
                                         "' on the camera ('lumacord files list' shows them)",
                         m_camera.id);
    }
    std::string list;
    for (const Entry* entry : found) {
      list += (list.empty() ? "" : ", ") + HandleText(entry->info.handle) + " " + entry->path + " (storage " +
              HandleText(entry->info.storageId) + ")";
    }
    throw CommandError(kExitUsage, m_camera.Label() + ": the name '" + arg + "' fits " +
                                       std::to_string(found.size()) + " objects: " + list +
                                       "; name one by its path or handle",
                       m_camera.id);
  }

  Session& m_session;
  CameraRef m_camera;
  std::optional<DWORD> m_storage;
  std::map<DWORD, CameraObjectInfo> m_folders;  // the folders read so far, by handle
};

void ListFiles(FilesRun& run, const Console& console, const std::string& folder) {
  Json storages = Json::array(), objects = Json::array();
  // Text rows go out as they arrive and are not kept; only the document
  // holds the whole listing.
  const auto show = [&](const Entry& entry) {
    console.Line(Row(entry));
    if (console.json) objects.push_back(EntryJson(entry));
  };
  bool folderFound = folder.empty();
  for (const CameraStorage& storage : run.Storages()) {
    storages.push_back({{"storageId", storage.storageId},
                        {"description", storage.description.str()},
                        {"volumeLabel", storage.volumeLabel.str()},
                        {"capacity", storage.maxCapacity},
                        {"free", storage.freeSpaceInBytes}});
    console.Line("storage " + HandleText(storage.storageId) + " " + storage.description.str() + " (" +
                 BytesText(storage.freeSpaceInBytes) + " free)");
    console.Line(kHeader);
    const std::vector<Entry> folders = run.ReadFolders(storage.storageId);
    const std::vector<DWORD> tree = folder.empty() ? std::vector<DWORD>{} : run.FolderTree(folder);
    if (!tree.empty()) folderFound = true;
    const std::set<DWORD> inTree(tree.begin(), tree.end());
    for (const Entry& entry : folders) {
      if (folder.empty() || inTree.count(entry.info.handle) != 0) show(entry);
    }
    const auto files = [&](std::vector<Entry>& batch) {
      for (const Entry& entry : batch) {
        if (!entry.info.IsFolder()) show(entry);
      }
    };
    if (folder.empty()) {
      run.List(storage.storageId, CAMERA_FORMAT_ALL, CAMERA_PARENT_ALL, files);
    } else {
      for (DWORD handle : tree) run.List(storage.storageId, CAMERA_FORMAT_ALL, handle, files);
    }
  }
  if (!folderFound) {
    throw CommandError(kExitUsage, run.Camera().Label() + ": no folder '" + folder + "' on the camera",
                       run.Camera().id);
  }
  console.Document({{"camera", run.Camera().id}, {"storages", std::move(storages)}, {"objects", std::move(objects)}});
}

// The progress line's thread while it lives.
class Drawing {
 public:
  explicit Drawing(TransferProgress& progress) : m_progress(progress) { m_progress.StartThread(); }
  ~Drawing() { m_progress.Stop(); }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

 private:
  TransferProgress& m_progress;
};

// Fetching objects into one folder.
class Fetcher {
 public:
  Fetcher(FilesRun& run, const Console& console, const FilesOptions& options, TransferProgress& progress)
      : m_run(run), m_console(console), m_options(options), m_progress(progress),
        m_namer(MakeNamer(options.naming, options.out)) {}

  // Downloads the objects (get-all: also judging each by what the folder
  // holds), printing each as it lands.
  void Fetch(const std::vector<Entry>& entries, bool overall) {
    uint64_t totalBytes = 0, doneBytes = 0;
    for (const Entry& entry : entries) totalBytes += entry.info.size;
    unsigned done = 0;
    for (const Entry& entry : entries) {
      if (overall) m_progress.SetOverall(done, static_cast<unsigned>(entries.size()), doneBytes, totalBytes);
      FetchOne(entry);
      doneBytes += entry.info.size;
      ++done;
    }
    if (overall && !entries.empty()) {
      m_progress.SetOverall(done, static_cast<unsigned>(entries.size()), doneBytes, totalBytes);
      m_progress.FinishOverall();
    }
    m_console.Document({{"camera", m_run.Camera().id},
                        {"folder", m_options.out},
                        {"files", std::move(m_saved)},
                        {"skipped", std::move(m_skipped)}});
    if (!m_console.json) {
      m_console.Line(std::to_string(m_savedCount) + " downloaded, " + std::to_string(m_skippedCount) +
                     " already in " + m_options.out);
    }
  }

 private:
  void FetchOne(const Entry& entry) {
    const CameraObjectInfo& info = entry.info;
    if (info.IsFolder()) {
      throw CommandError(kExitUsage, m_run.Camera().Label() + ": " + entry.path + " is a folder", m_run.Camera().id);
    }
    const std::string wanted = CameraObjectFileName(info).str();
    const std::string existing = wanted.empty() ? "" : JoinPath(m_options.out, wanted);
    const bool present = !existing.empty() && access(existing.c_str(), F_OK) == 0;
    if (present && (m_options.skipExisting || (m_options.newOnly && InSeries(wanted, info.size)))) {
      ++m_skippedCount;
      m_skipped.push_back({{"handle", info.handle}, {"path", entry.path}, {"file", existing}});
      return;
    }
    CString saved;
    {
      // The line is drawn only while the host thread waits in the download,
      // so that nothing else writes the console meanwhile.
      Drawing drawing(m_progress);
      m_run.Run("downloading " + entry.path + " (" + HandleText(info.handle) + ")", [&] {
        return m_run.GetSession().Manager().DownloadCameraObject(m_run.Id(), m_options.out.c_str(), info.handle,
                                                                 m_options.deleteAfter ? 1 : 0, &saved);
      });
    }
    SavedFile file{m_run.Camera().id, saved.str(), FileSize(saved.str()), false, ""};
    const std::string name = file.path.substr(file.path.find_last_of('/') + 1);
    if (m_namer) PlaceFile(m_run.GetSession(), m_run.Camera(), *m_namer, file, wanted.empty() ? name : wanted);
    ReportSaved(m_console, file);
    RunSavedHook(m_console, m_run.Camera(), file);
    Json json = SavedFileJson(file);
    json["handle"] = info.handle;
    json["object"] = entry.path;
    if (!m_namer && present && name != wanted) {
      m_console.Warn(existing + " exists already" + (m_options.newOnly ? " with another size" : "") +
                     ", so the download was saved as " + file.path + " (--skip-existing skips such files)");
      json["renamedFrom"] = existing;
    }
    m_saved.push_back(std::move(json));
    ++m_savedCount;
  }

  // Whether the folder holds a file of this size under the name or the
  // next free names a download takes when it is taken (NAME_1.JPG ...), so
  // that a file saved beside a different one of its name counts as there.
  bool InSeries(const std::string& wanted, uint64_t size) const {
    const size_t dot = wanted.find_last_of('.');
    const std::string stem = wanted.substr(0, dot), extension = dot == std::string::npos ? "" : wanted.substr(dot);
    for (unsigned n = 0;; ++n) {
      const std::string path = JoinPath(m_options.out, n == 0 ? wanted : stem + "_" + std::to_string(n) + extension);
      if (access(path.c_str(), F_OK) != 0) return false;
      if (FileSize(path) == size) return true;
    }
  }

  FilesRun& m_run;
  const Console& m_console;
  const FilesOptions& m_options;
  TransferProgress& m_progress;
  std::optional<PictureNamer> m_namer;  // --filename
  Json m_saved = Json::array(), m_skipped = Json::array();
  unsigned m_savedCount = 0, m_skippedCount = 0;
};

void Thumb(FilesRun& run, const Console& console, const Entry& entry, const std::string& out) {
  CameraThumbnail thumb;
  run.Run("reading the thumbnail of " + entry.path, [&] {
    return run.GetSession().Manager().GetCameraObjectThumb(run.Id(), entry.info.handle, &thumb);
  });
  std::string path = out;
  if (path.empty()) {
    std::string stem = CameraObjectFileName(entry.info).str();
    stem = stem.substr(0, stem.find_last_of('.'));
    path = (stem.empty() ? "object-" + HandleText(entry.info.handle) : stem) + "-thumb.jpg";
  }
  std::string error;
  if (!WriteNewFile(path, thumb.data.data(), thumb.data.size(), 0644, &error)) {
    throw CommandError(kExitFileError, error);
  }
  console.Line("saved " + path + " (" + std::to_string(thumb.width) + "x" + std::to_string(thumb.height) + ", " +
               BytesText(thumb.data.size()) + ")");
  console.Document({{"camera", run.Camera().id},
                    {"handle", entry.info.handle},
                    {"object", entry.path},
                    {"path", path},
                    {"bytes", thumb.data.size()},
                    {"width", thumb.width},
                    {"height", thumb.height}});
}

// Whether the user agreed to delete these objects: asked on the terminal
// when there are several and --yes was not given.
void ConfirmDelete(const Console& console, const std::vector<Entry>& entries, bool yes) {
  if (entries.size() <= 1 || yes) return;
  if (!isatty(STDIN_FILENO)) {
    throw CommandError(kExitUsage, "deleting " + std::to_string(entries.size()) +
                                       " objects needs --yes when there is no terminal to ask");
  }
  console.err << "delete " << entries.size() << " objects on the camera (" << TerminalText(entries.front().path)
              << " ...)? [y/N] " << std::flush;
  std::string answer;
  std::getline(std::cin, answer);
  if (answer != "y" && answer != "Y" && answer != "yes") throw CommandError(kExitOk, "nothing deleted");
}

void Delete(FilesRun& run, const Console& console, const std::vector<Entry>& entries) {
  Json deleted = Json::array();
  std::string done;
  for (const Entry& entry : entries) {
    const std::string what = "deleting " + entry.path + " (" + HandleText(entry.info.handle) + ")";
    if (InterruptScope::Requested()) throw InterruptedError(what);
    if (!run.GetSession().Manager().DeleteCameraObject(run.Id(), entry.info.handle)) {
      const FailureDetail failed = run.GetSession().LastFailure(run.Camera());
      const std::string before = done.empty() ? "nothing was deleted" : "deleted before it: " + done;
      if (failed.failure == CAMERA_FAILURE_RESPONSE && failed.responseCode == CAMERA_RESPONSE_OBJECT_WRITE_PROTECTED) {
        throw CommandError(kExitFailed,
                           run.Camera().Label() + ": " + entry.path + " is protected on the camera, not deleted (" +
                               before + ")",
                           run.Camera().id, failed.errorCode);
      }
      throw run.GetSession().Failure(run.Camera(), what, before);
    }
    console.Line("deleted " + entry.path);
    deleted.push_back({{"handle", entry.info.handle}, {"object", entry.path}});
    done += (done.empty() ? "" : ", ") + entry.path;
  }
  console.Document({{"camera", run.Camera().id}, {"deleted", std::move(deleted)}});
}

std::optional<DWORD> ParseStorage(const std::string& text) {
  if (text.empty()) return std::nullopt;
  if (!FilesRun::IsHandle(text)) {
    throw CommandError(kExitUsage, "--storage takes a storage ID such as 0x00010001 ('lumacord files list' shows them)");
  }
  return static_cast<DWORD>(std::stoul(text, nullptr, 0));
}

}  // namespace

int FilesCommand(Session& session, const Console& console, const std::string& deviceId,
                 const FilesOptions& options) {
  FilesRun run(session, session.One(deviceId), ParseStorage(options.storage));
  const bool fetching = options.action == "get" || options.action == "get-all";
  FilesOptions fetch = options;
  if (fetching) PrepareFolder(fetch.out);
  TransferProgress progress(console, fetching ? fetch.out : ".", session.Device(run.Camera()));
  session.Cancellable(
      run.Camera(),
      [&] {
        if (options.action == "list") {
          ListFiles(run, console, options.folder);
        } else if (options.action == "get") {
          const std::vector<Entry> entries = run.Resolve(options.targets);
          Fetcher(run, console, fetch, progress).Fetch(entries, entries.size() > 1);
        } else if (options.action == "get-all") {
          const std::vector<Entry> entries = run.AllFiles();
          Fetcher(run, console, fetch, progress).Fetch(entries, true);
        } else if (options.action == "thumb") {
          Thumb(run, console, run.Resolve(options.targets).front(), options.out);
        } else {
          const std::vector<Entry> entries = run.Resolve(options.targets);
          ConfirmDelete(console, entries, options.yes);
          Delete(run, console, entries);
        }
        return 0;
      },
      [&] { progress.Warn("Ctrl-C: cancelling the camera's command; a download in flight leaves no file"); });
  return kExitOk;
}

// How many files the camera's cards hold (folders left out), or nothing when
// the camera cannot say: two handle lists, no object's information.
std::optional<size_t> FilesOnCards(Session& session, const CameraRef& camera) {
  CameraObjectListing all, folders;
  if (!session.Manager().OpenCameraObjectListing(camera.id.c_str(), CAMERA_STORAGE_ALL, CAMERA_FORMAT_ALL,
                                                 CAMERA_PARENT_ALL, &all) ||
      !session.Manager().OpenCameraObjectListing(camera.id.c_str(), CAMERA_STORAGE_ALL,
                                                 CAMERA_OBJECT_FORMAT_ASSOCIATION, CAMERA_PARENT_ALL, &folders)) {
    return std::nullopt;
  }
  return all.Count() > folders.Count() ? all.Count() - folders.Count() : 0;
}

}  // namespace lumacord::cli
