/*
 * Keeps a growing list of the finished files that turn up in one folder, and opens files of that
 * folder by name. Scan and Add both end in AddLocked, which lists a name at most once, and then
 * notify the threads blocked in WaitForMore. The list, the known names and the closed flag share
 * one mutex; the folder's descriptor is set once in the constructor and read without it.
 */
#include "ServePictures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "ExitCodes.h"
#include "OutputFiles.h"

namespace lumacord::cli {
namespace {

// The longest name a Linux file system takes.
constexpr size_t kMaxNameBytes = 255;

}  // namespace

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name.size() > kMaxNameBytes || name[0] == '.') return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F;
  });
}

PictureFolder::PictureFolder(const std::string& path) : m_path(path) {
  m_dirFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (m_dirFd < 0) throw CommandError(kExitFailed, "cannot open the folder " + path + ": " + std::strerror(errno));
  // These names become known without being listed, so Count starts at 0 in a folder that already
  // holds files.
  for (const std::string& name : FinishedFiles(path)) m_known.insert(name);
}

PictureFolder::~PictureFolder() {
  if (m_dirFd >= 0) close(m_dirFd);
}

void PictureFolder::Scan() {
  struct Found {
    std::string name;
    struct stat st;
  };
  std::vector<Found> found;
  for (const std::string& name : FinishedFiles(m_path)) {
    {
      // The lock covers the lookup alone, so readers are not held up while the scan stats files.
      std::lock_guard<std::mutex> guard(m_lock);
      if (m_known.count(name) != 0) continue;
    }
    Found file{name, {}};
    // A name skipped here does not become known, so the next scan looks at it again.
    if (fstatat(m_dirFd, name.c_str(), &file.st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(file.st.st_mode)) {
      found.push_back(std::move(file));
    }
  }
  if (found.empty()) return;
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // Files with the same time to the nanosecond fall back to their names, which keeps the order
    // fixed.
    if (a.st.st_mtim.tv_sec != b.st.st_mtim.tv_sec) return a.st.st_mtim.tv_sec < b.st.st_mtim.tv_sec;
    if (a.st.st_mtim.tv_nsec != b.st.st_mtim.tv_nsec) return a.st.st_mtim.tv_nsec < b.st.st_mtim.tv_nsec;
    return a.name < b.name;
  });
  {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Found& file : found) AddLocked(file.name, static_cast<uint64_t>(file.st.st_size));
  }
  m_changed.notify_all();
}

void PictureFolder::Add(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  // Folder and last component must join to the very path given, so a file in a subfolder is
  // ignored.
  if (!IsPlainFileName(name) || JoinPath(m_path, name) != path) return;
  struct stat st {};
  if (fstatat(m_dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    AddLocked(name, static_cast<uint64_t>(st.st_size));
  }
  m_changed.notify_all();
}

void PictureFolder::AddLocked(const std::string& name, uint64_t bytes) {
  if (!m_known.insert(name).second) return;
  m_pictures.push_back({name, bytes});
}

void PictureFolder::Close() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
  }
  m_changed.notify_all();
}

std::vector<Picture> PictureFolder::Pictures() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pictures;
}

size_t PictureFolder::Count() const {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_pictures.size();
}

bool PictureFolder::WaitForMore(size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> guard(m_lock);
  // The predicate also guards against spurious wakeups. The count is tested again afterwards
  // because a closed folder ends the wait too: with count 3, five pictures give true even after
  // Close.
  m_changed.wait_for(guard, limit, [&] { return m_closed || m_pictures.size() > count; });
  return m_pictures.size() > count;
}

int PictureFolder::OpenFile(const std::string& name, uint64_t* size) const {
  if (!IsPlainFileName(name)) {
    errno = EINVAL;
    return -1;
  }
  // O_NONBLOCK: opening a FIFO someone put there must not hang the request.
  const int fd = openat(m_dirFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat st {};
  // The check is made on the open descriptor, so it covers the file that will be read even if the
  // name has been replaced meanwhile. errno is set after close, which may change it.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    errno = EACCES;
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace lumacord::cli
