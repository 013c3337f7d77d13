// File-system calls: renaming without replacing, directories, deletion,
// existence tests and exclusive creation under a unique name.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "lumacord/platform/File.h"
#include "platform/FileMove.h"

namespace lumacord::platform_detail {

bool MoveByLink(const char* from, const char* to) {
  if (link(from, to) != 0) return false;
  if (unlink(from) == 0) return true;
  int saved = errno;
  unlink(to);
  errno = saved;
  return false;
}

bool MoveByPlaceholder(const char* from, const char* to) {
  struct stat st {};
  if (lstat(from, &st) != 0) return false;  // nothing to move: claim nothing
  int fd = open(to, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return false;
  close(fd);
  if (rename(from, to) == 0) return true;
  int saved = errno;
  unlink(to);
  errno = saved;
  return false;
}

}  // namespace lumacord::platform_detail

namespace {

// errno values by which a file system says it cannot do the operation at all
// (as opposed to "not here" or "not allowed").
bool Refused(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == EPERM; }

}  // namespace

BOOL MoveFileA(LPCSTR from, LPCSTR to) {
  using namespace lumacord::platform_detail;
  if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') {
    errno = ENOENT;
    return FALSE;
  }
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return TRUE;
  if (!Refused(errno)) return FALSE;
  if (MoveByLink(from, to)) return TRUE;
  if (!Refused(errno)) return FALSE;
  return MoveByPlaceholder(from, to) ? TRUE : FALSE;
}

BOOL CreateDirectoryA(LPCSTR path, void* security) {
  if (path == nullptr || *path == '\0' || security != nullptr) {
    errno = EINVAL;
    return FALSE;
  }
  return mkdir(path, 0777) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileA(LPCSTR path) {
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return FALSE;
  }
  struct stat st {};
  if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return FALSE;
  }
  return unlink(path) == 0 ? TRUE : FALSE;
}

namespace lumacord::platform {

namespace {

bool StatPath(const char* path, struct stat& st) {
  return path != nullptr && *path != '\0' && stat(path, &st) == 0;
}

}  // namespace

bool PathExists(const char* path) {
  struct stat st {};
  return StatPath(path, st);
}

bool IsExistingFile(const char* path) {
  struct stat st {};
  return StatPath(path, st) && !S_ISDIR(st.st_mode);
}

bool IsExistingDirectory(const char* path) {
  struct stat st {};
  return StatPath(path, st) && S_ISDIR(st.st_mode);
}

namespace {

// Tries `attempt` on folderAndStem + ext, then on "_1" ... "_999" before ext,
// while it fails because the name is taken (EEXIST); the first name it
// succeeds with goes to *path (when given).
template <class Attempt>
bool TryUniqueNames(const char* folderAndStem, const char* ext, CString* path, Attempt attempt) {
  std::string stem = folderAndStem != nullptr ? folderAndStem : "";
  std::string suffix = ext != nullptr ? ext : "";
  for (int i = 0; i <= 999; ++i) {
    std::string candidate = i == 0 ? stem + suffix : stem + "_" + std::to_string(i) + suffix;
    if (attempt(candidate.c_str())) {
      if (path != nullptr) *path = CString(std::move(candidate));
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

bool OpenUniqueFile(CFile& file, const char* folderAndStem, const char* ext, UINT flags, CString* path) {
  return TryUniqueNames(folderAndStem, ext, path, [&](const char* candidate) {
    return file.Open(candidate, flags | CFile::modeCreateNew) != FALSE;
  });
}

bool MoveFileToUniqueName(const char* from, const char* folderAndStem, const char* ext, CString* path) {
  return TryUniqueNames(folderAndStem, ext, path,
                        [&](const char* candidate) { return MoveFileA(from, candidate) != FALSE; });
}

}  // namespace lumacord::platform
