// Making written files and folder entries durable, and the observer that
// sees each file step.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "lumacord/platform/File.h"
#include "platform/FileSync.h"
#include "platform/ObserverSlot.h"

namespace {

lumacord::platform_detail::ObserverSlot<lumacord::platform::FileObserver>& observerSlot() {
  // Never destroyed: threads may write and sync during exit.
  static auto* slot = new lumacord::platform_detail::ObserverSlot<lumacord::platform::FileObserver>;
  return *slot;
}

}  // namespace

namespace lumacord::platform_detail {

bool FileStepAllowed(platform::FileStep step, const char* path) {
  const std::shared_ptr<const platform::FileObserver> observer = observerSlot().Current();
  if (!observer) return true;
  const int refusal = (*observer)(step, path != nullptr ? path : "");
  if (refusal == 0) return true;
  errno = refusal;
  return false;
}

}  // namespace lumacord::platform_detail

namespace lumacord::platform {

FileObserver SetFileObserver(FileObserver observer) { return observerSlot().Replace(std::move(observer)); }

bool SyncFile(const char* path) {
  CFile file;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite | CFile::typeBinary)) return false;
  const bool synced = file.Flush() != FALSE;
  const int saved = errno;
  file.Close();
  errno = saved;
  return synced;
}

bool SyncFolder(const char* path) {
  const char* folder = path != nullptr && *path != '\0' ? path : ".";
  if (!platform_detail::FileStepAllowed(FileStep::Sync, folder)) return false;
  int fd;
  do {
    fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  const int saved = errno;
  close(fd);
  errno = saved;
  return synced;
}

}  // namespace lumacord::platform
