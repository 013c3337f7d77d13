#include "lumacord/platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "platform/FileSync.h"

namespace {

// ---- Sharing --------------------------------------------------------------
//
// Each marker is a range of slot bytes far beyond any real file data (so they
// never meet data locks of other programs). An opener holds one slot of each
// marker that applies to it; "someone else holds the marker" is a test of the
// whole range. A readable descriptor holds a read lock, which many openers can
// share on one slot; a write-only descriptor cannot take read locks, so it
// holds a write lock on a slot of its own.
enum Marker : off_t { kReads = 0, kWrites = 1, kDeniesRead = 2, kDeniesWrite = 3 };
constexpr off_t kSlots = 256;
constexpr off_t kMarkerBase = std::numeric_limits<off_t>::max() - 4 * kSlots - 16;

enum class LockResult { kOk, kUnsupported, kFailed };

bool LocksUnsupported(int err) { return err == EINVAL || err == ENOLCK || err == EOPNOTSUPP || err == ENOSYS; }

LockResult HoldMarker(int fd, Marker marker, bool readable) {
  static std::atomic<unsigned> nextSlot{static_cast<unsigned>(getpid())};
  off_t first = static_cast<off_t>(nextSlot.fetch_add(1) % kSlots);
  for (off_t i = 0; i < kSlots; ++i) {
    struct flock lock {};
    lock.l_type = readable ? F_RDLCK : F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kMarkerBase + marker * kSlots + (first + i) % kSlots;
    lock.l_len = 1;
    if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return LockResult::kOk;
    if (errno == EAGAIN || errno == EACCES) continue;  // slot taken: try the next
    return LocksUnsupported(errno) ? LockResult::kUnsupported : LockResult::kFailed;
  }
  return LockResult::kFailed;
}

// True when another open file description holds any slot of the marker.
bool HeldByOther(int fd, Marker marker) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kMarkerBase + marker * kSlots;
  lock.l_len = kSlots;
  if (fcntl(fd, F_OFD_GETLK, &lock) != 0) return false;
  return lock.l_type != F_UNLCK;
}

struct Sharing {
  bool reads, writes, deniesRead, deniesWrite;
};

Sharing SharingOf(UINT flags) {
  Sharing s{};
  UINT access = flags & 0x3;
  s.reads = access == CFile::modeRead || access == CFile::modeReadWrite;
  s.writes = access == CFile::modeWrite || access == CFile::modeReadWrite;
  switch (flags & 0x70) {
    case CFile::shareDenyWrite:
      s.deniesWrite = true;
      break;
    case CFile::shareDenyRead:
      s.deniesRead = true;
      break;
    case CFile::shareDenyNone:
      break;
    default:  // shareCompat, shareExclusive
      s.deniesRead = s.deniesWrite = true;
      break;
  }
  return s;
}

// Announces this opener's markers, then checks the others'. False (errno
// EBUSY) when the sharing rules refuse the open.
bool ApplySharing(int fd, const Sharing& s) {
  const std::pair<bool, Marker> mine[] = {
      {s.reads, kReads}, {s.writes, kWrites}, {s.deniesRead, kDeniesRead}, {s.deniesWrite, kDeniesWrite}};
  for (const auto& [wanted, marker] : mine) {
    if (!wanted) continue;
    LockResult r = HoldMarker(fd, marker, s.reads);
    if (r == LockResult::kUnsupported) return true;  // no sharing rules on this file system
    if (r == LockResult::kFailed) {
      errno = EBUSY;
      return false;
    }
  }
  const std::pair<bool, Marker> conflicts[] = {{s.reads, kDeniesRead},
                                               {s.writes, kDeniesWrite},
                                               {s.deniesRead, kReads},
                                               {s.deniesWrite, kWrites}};
  for (const auto& [applies, marker] : conflicts) {
    if (applies && HeldByOther(fd, marker)) {
      errno = EBUSY;
      return false;
    }
  }
  return true;
}

void CloseKeepingErrno(int fd) {
  int saved = errno;
  ::close(fd);
  errno = saved;
}

}  // namespace

// ---- CFile ----------------------------------------------------------------

CFile::CFile() = default;

CFile::~CFile() { Close(); }

BOOL CFile::Open(LPCSTR path, UINT flags) {
  if (m_fd >= 0) {
    errno = EINVAL;
    return FALSE;
  }
  if (path == nullptr || *path == '\0') {
    errno = ENOENT;
    return FALSE;
  }
  int oflags = O_CLOEXEC | O_NOCTTY;
  switch (flags & 0x3) {
    case modeWrite:
      oflags |= O_WRONLY;
      break;
    case modeReadWrite:
      oflags |= O_RDWR;
      break;
    default:
      oflags |= O_RDONLY;
      break;
  }
  if ((flags & (modeCreate | modeCreateNew)) != 0) {
    if (!lumacord::platform_detail::FileStepAllowed(lumacord::platform::FileStep::Create, path)) return FALSE;
    oflags |= O_CREAT;
  }
  if ((flags & modeCreateNew) != 0) oflags |= O_EXCL;
  int fd;
  do {
    fd = ::open(path, oflags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FALSE;

  // Only a read-only open without O_CREAT can yield a directory: the kernel
  // refuses the others with EISDIR (or EEXIST) itself, so a new file skips
  // the check.
  if ((oflags & (O_CREAT | O_WRONLY | O_RDWR)) == 0) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      if (S_ISDIR(st.st_mode)) errno = EISDIR;
      CloseKeepingErrno(fd);
      return FALSE;
    }
  }
  if (!ApplySharing(fd, SharingOf(flags))) {
    CloseKeepingErrno(fd);
    return FALSE;
  }
  bool truncate = (flags & modeCreate) != 0 && (flags & (modeNoTruncate | modeCreateNew)) == 0;
  if (truncate && ftruncate(fd, 0) != 0) {
    CloseKeepingErrno(fd);
    return FALSE;
  }
  m_fd = fd;
  m_nOpenFlags = flags;
  m_strFilePath = path;
  return TRUE;
}

BOOL CFile::Close() {
  if (m_fd < 0) return TRUE;
  int fd = m_fd;
  m_fd = -1;
  m_nOpenFlags = 0;
  m_strFilePath.Empty();
  // close() is not retried on EINTR: the descriptor is gone either way.
  return ::close(fd) == 0 ? TRUE : FALSE;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (m_fd < 0 || (buffer == nullptr && count > 0)) {
    errno = EBADF;
    return 0;
  }
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(m_fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<UINT>(done);
}

BOOL CFile::Write(const void* buffer, UINT count) {
  if (m_fd < 0 || (buffer == nullptr && count > 0)) {
    errno = EBADF;
    return FALSE;
  }
  if (!lumacord::platform_detail::FileStepAllowed(lumacord::platform::FileStep::Write, m_strFilePath)) return FALSE;
  const auto* p = static_cast<const char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(m_fd, p + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return FALSE;
    done += static_cast<size_t>(n);
  }
  return TRUE;
}

BOOL CFile::Flush() {
  if (m_fd < 0) {
    errno = EBADF;
    return FALSE;
  }
  if (!lumacord::platform_detail::FileStepAllowed(lumacord::platform::FileStep::Sync, m_strFilePath)) return FALSE;
  return fdatasync(m_fd) == 0 ? TRUE : FALSE;
}

ULONGLONG CFile::Seek(LONGLONG offset, UINT from) {
  if (m_fd < 0) return kInvalidPosition;
  int whence = from == current ? SEEK_CUR : (from == end ? SEEK_END : SEEK_SET);
  off_t pos = lseek(m_fd, static_cast<off_t>(offset), whence);
  return pos < 0 ? kInvalidPosition : static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetPosition() const {
  if (m_fd < 0) return kInvalidPosition;
  off_t pos = lseek(m_fd, 0, SEEK_CUR);
  return pos < 0 ? kInvalidPosition : static_cast<ULONGLONG>(pos);
}

ULONGLONG CFile::GetLength() const {
  struct stat st {};
  if (m_fd < 0 || fstat(m_fd, &st) != 0) return kInvalidPosition;
  return static_cast<ULONGLONG>(st.st_size);
}

BOOL CFile::SetLength(ULONGLONG length) {
  if (m_fd < 0) return FALSE;
  return ftruncate(m_fd, static_cast<off_t>(length)) == 0 ? TRUE : FALSE;
}

// ---- CStdioFile -----------------------------------------------------------

CStdioFile::CStdioFile() = default;

CStdioFile::~CStdioFile() = default;

bool CStdioFile::IsTextMode() const { return (m_nOpenFlags & typeBinary) == 0; }

BOOL CStdioFile::Write(const void* buffer, UINT count) {
  if (!IsTextMode() || buffer == nullptr) return CFile::Write(buffer, count);
  const auto* p = static_cast<const char*>(buffer);
  std::string out;
  out.reserve(count + count / 16 + 2);
  for (UINT i = 0; i < count; ++i) {
    if (p[i] == '\n') out += '\r';
    out += p[i];
  }
  if (out.size() > std::numeric_limits<UINT>::max()) {
    errno = EFBIG;
    return FALSE;
  }
  return CFile::Write(out.data(), static_cast<UINT>(out.size()));
}

BOOL CStdioFile::WriteString(LPCSTR text) {
  if (text == nullptr) return TRUE;
  size_t n = std::strlen(text);
  if (n > std::numeric_limits<UINT>::max()) {
    errno = EFBIG;
    return FALSE;
  }
  return Write(text, static_cast<UINT>(n));
}

BOOL CStdioFile::ReadString(CString& line) {
  line.Empty();
  std::string text;
  bool any = false;
  char chunk[256];
  for (;;) {
    UINT n = Read(chunk, sizeof chunk);
    if (n == 0) break;
    any = true;
    const char* nl = static_cast<const char*>(std::memchr(chunk, '\n', n));
    if (nl == nullptr) {
      text.append(chunk, n);
      continue;
    }
    size_t used = static_cast<size_t>(nl - chunk) + 1;
    text.append(chunk, used - 1);
    Seek(-static_cast<LONGLONG>(n - used), current);  // give back what follows the line
    if (IsTextMode() && !text.empty() && text.back() == '\r') text.pop_back();
    line = CString(std::move(text));
    return TRUE;
  }
  if (IsTextMode() && !text.empty() && text.back() == '\r') text.pop_back();
  line = CString(std::move(text));
  return any ? TRUE : FALSE;
}
