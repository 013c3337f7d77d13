// The download folder as the server sees it: the pictures that land in it
// while the server runs, and opening one of its files for a request.
//
// A request names a file by one plain name. OpenFile accepts only a single
// name component (no separator, no "." or "..", no hidden or control
// characters) and opens it relative to the folder as it was when the server
// started, without following a symbolic link, and only when it is a regular
// file: no request reaches anything outside the folder.
//
// Threads: Scan, Add and Close on the host thread; the rest from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace lumacord::cli {

struct Picture {
  std::string name;  // the file's name in the folder
  uint64_t bytes = 0;
};

// Whether `name` can name a file of the folder: one component, not hidden.
bool IsPlainFileName(const std::string& name);

class PictureFolder {
 public:
  // Opens the folder; throws CommandError when it cannot. The files already
  // there are not new.
  explicit PictureFolder(const std::string& path);
  ~PictureFolder();
  PictureFolder(const PictureFolder&) = delete;
  PictureFolder& operator=(const PictureFolder&) = delete;

  const std::string& Path() const { return m_path; }

  // Host thread: looks for finished files that were not there before and
  // adds them, oldest first.
  void Scan();
  // Host thread: adds a file the library reported by its path (one kept
  // under its temporary name because the final one was taken, which Scan
  // leaves out). Paths outside the folder are ignored.
  void Add(const std::string& path);
  // Host thread: wakes every waiter for good.
  void Close();

  // The new pictures, in the order they arrived.
  std::vector<Picture> Pictures() const;
  size_t Count() const;
  // Waits until more than `count` pictures arrived (true), `limit` passed or
  // the folder closed (false).
  bool WaitForMore(size_t count, std::chrono::milliseconds limit) const;

  // Opens a file of the folder for reading; -1 with errno set otherwise
  // (EINVAL: not a plain name; ELOOP: a symbolic link; EACCES: not a
  // regular file; ENOENT: none).
  int OpenFile(const std::string& name, uint64_t* size) const;

 private:
  void AddLocked(const std::string& name, uint64_t bytes);

  const std::string m_path;
  int m_dirFd = -1;
  mutable std::mutex m_lock;
  mutable std::condition_variable m_changed;
  std::set<std::string> m_known;  // names present at the start or already listed
  std::vector<Picture> m_pictures;
  bool m_closed = false;
};

}  // namespace lumacord::cli
