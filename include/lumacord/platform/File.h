/// \file
/// Files: the file objects of the camera API (CFile, CStdioFile), existence
/// tests and searches (CFileFind, FindFirstFileA), the file-system calls the
/// library needs (MoveFileA that never replaces, CreateDirectoryA,
/// DeleteFileA), making written files durable (SyncFile, SyncFolder), and the
/// observer that tests use to see and fail file steps (SetFileObserver).
///
/// Paths are narrow UTF-8 with '/' as the separator. Nothing here throws;
/// failures are reported by the result and leave errno set.
///
/// Sharing. An open names what this opener does (read, write) and what it
/// denies to others (shareDenyWrite, shareDenyRead, shareExclusive; shareCompat
/// is taken as shareExclusive). An open fails when it would do what a current
/// opener denies, or deny what a current opener does. This holds between
/// CFile objects in one process and across processes that use this library,
/// and is kept with open-file-description locks (fcntl F_OFD_SETLK) on four
/// marker ranges far beyond any real file data ("reads", "writes", "denies
/// read", "denies write"): each opener first holds a lock in the markers for
/// what it does and what it denies, then checks that no other opener holds a
/// conflicting marker. Two racing openers that conflict may both fail, never
/// both succeed. Programs that do not use these locks are not affected (the
/// locks are advisory). On a file system without such locks the open goes
/// ahead without sharing rules. The locks end when the file is closed.
#pragma once

#include <cstdint>
#include <functional>

#include "lumacord/Export.h"
#include "lumacord/platform/Object.h"
#include "lumacord/platform/String.h"
#include "lumacord/platform/Types.h"

/// A file opened for reading and/or writing. Not copyable; closes itself when
/// destroyed. One object is used by one thread at a time.
class LUMACORD_API CFile : public CObject {
 public:
  /// The flags of Open: access, sharing, creation and text mode, or-ed together.
  enum OpenFlags : UINT {
    modeRead = 0x0000,  ///< read only
    modeWrite = 0x0001,  ///< write only
    modeReadWrite = 0x0002,  ///< read and write
    shareCompat = 0x0000,  ///< no sharing rule of its own
    shareExclusive = 0x0010,  ///< refuse every other opener
    shareDenyWrite = 0x0020,  ///< refuse other writers
    shareDenyRead = 0x0030,  ///< refuse other readers
    shareDenyNone = 0x0040,  ///< refuse nobody
    modeNoInherit = 0x0080,  ///< always the case here: descriptors are close-on-exec
    modeCreate = 0x1000,     ///< create; truncate an existing file unless modeNoTruncate
    modeNoTruncate = 0x2000, ///< keep an existing file's content (with modeCreate)
    typeText = 0x4000,       ///< CStdioFile: '\n' is written as CR LF
    typeBinary = 0x8000,     ///< bytes as they are
    /// Create a new file and fail when the path already exists (never opens or
    /// truncates an existing file). Implies modeCreate.
    modeCreateNew = 0x00100000,
  };
  /// The origin of Seek: the start, the current position, the end.
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  /// Returned by position queries on failure.
  static constexpr ULONGLONG kInvalidPosition = ~0ULL;

  CFile();
  ~CFile() override;
  CFile(const CFile&) = delete;
  CFile& operator=(const CFile&) = delete;

  /// Opens path with the flags above. Fails (FALSE, object stays closed) when
  /// the object is already open, the path cannot be opened, is a directory, or
  /// the sharing rules refuse it. A truncating create truncates only after the
  /// sharing rules allowed the open, so a refused opener never empties another
  /// opener's file. The file position starts at 0.
  virtual BOOL Open(LPCSTR path, UINT flags);
  /// Closes the file; FALSE when the system reported an error on close (the
  /// object is closed either way). Closing a closed file returns TRUE.
  virtual BOOL Close();
  /// TRUE while a file is open.
  BOOL IsOpen() const { return m_fd >= 0 ? TRUE : FALSE; }

  /// Reads up to count bytes at the position; returns the bytes read (0 at the
  /// end of the file or on error).
  virtual UINT Read(void* buffer, UINT count);
  /// Writes all count bytes at the position; FALSE when they could not all be
  /// written.
  virtual BOOL Write(const void* buffer, UINT count);
  /// Has the system write the file's data, and the size needed to read it
  /// back, to the storage device (fdatasync). FALSE when the file is not open
  /// or the system reports an error: the data may then be lost in a crash.
  virtual BOOL Flush();

  /// New position, or kInvalidPosition on failure.
  virtual ULONGLONG Seek(LONGLONG offset, UINT from);
  /// Moves to the end; the new position.
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  /// Moves to the start.
  void SeekToBegin() { Seek(0, begin); }
  /// The current position, or kInvalidPosition.
  ULONGLONG GetPosition() const;
  /// Size of the open file, or kInvalidPosition.
  ULONGLONG GetLength() const;
  /// Truncates or extends the open file to length bytes; FALSE on failure.
  BOOL SetLength(ULONGLONG length);

  /// The path given to Open (empty while closed).
  const CString& GetFilePath() const { return m_strFilePath; }
  /// The descriptor while open, else -1. Owned by this object.
  int GetDescriptor() const { return m_fd; }

 protected:
  UINT m_nOpenFlags = 0;  ///< the flags given to Open

 private:
  int m_fd = -1;
  CString m_strFilePath;
};

/// A text-capable file. In text mode (typeText, or neither typeText nor
/// typeBinary) every '\n' written goes to the file as CR LF, and ReadString
/// drops the CR of a CR LF line end; typeBinary writes bytes unchanged.
class LUMACORD_API CStdioFile : public CFile {
 public:
  CStdioFile();
  ~CStdioFile() override;

  BOOL Write(const void* buffer, UINT count) override;
  /// Writes text up to its NUL; FALSE when not all of it was written.
  BOOL WriteString(LPCSTR text);
  /// Reads the next line without its line end into line; FALSE at the end of
  /// the file (line is then empty).
  BOOL ReadString(CString& line);

 private:
  bool IsTextMode() const;
};

/// A search for files by path. The last component of the name may hold the
/// wildcards '*' and '?' (a name without them finds exactly that path); "." and
/// ".." entries are never reported. Not copyable.
class LUMACORD_API CFileFind : public CObject {
 public:
  CFileFind();
  ~CFileFind() override;
  CFileFind(const CFileFind&) = delete;
  CFileFind& operator=(const CFileFind&) = delete;

  /// Starts a search; TRUE when at least one entry matches. A null name means
  /// "*" in the current directory; an empty name matches nothing. Call FindNextFile to reach the first match.
  BOOL FindFile(LPCSTR name = nullptr);
  /// Moves to the next match; TRUE while more matches follow this one.
  BOOL FindNextFile();
  /// Ends the search (also done by the destructor and by a new FindFile).
  void Close();

  ///@{
  /// Of the current match (after FindNextFile).
  CString GetFilePath() const;
  CString GetFileName() const;
  BOOL IsDirectory() const;
  ULONGLONG GetLength() const;
  ///@}

 private:
  struct Search;
  Search* m_search = nullptr;
};

///@{
/// The search record of FindFirstFileA.
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x01;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr size_t MAX_PATH = 260;
///@}

/// One entry of a search (FindFirstFileA, FindNextFileA).
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;  ///< FILE_ATTRIBUTE_ flags
  DWORD nFileSizeHigh;  ///< the high 32 bits of the size in bytes
  DWORD nFileSizeLow;  ///< the low 32 bits of the size in bytes
  CHAR cFileName[MAX_PATH];  ///< the entry's name (no folder), cut to fit at a character boundary
};
/// A pointer to a WIN32_FIND_DATAA.
typedef WIN32_FIND_DATAA* LPWIN32_FIND_DATAA;

/// Starts a search (same names as CFileFind) and fills data with the first
/// match; INVALID_HANDLE_VALUE when nothing matches. Close with FindClose.
LUMACORD_API HANDLE FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data);
/// Fills data with the search's next match; FALSE when there is none.
LUMACORD_API BOOL FindNextFileA(HANDLE search, LPWIN32_FIND_DATAA data);
/// Ends a search FindFirstFileA started; FALSE for NULL or INVALID_HANDLE_VALUE.
LUMACORD_API BOOL FindClose(HANDLE search);

/// Renames from to to. Never replaces an existing file or directory at to: the
/// call fails, and both stay as they were. Falls back to link and unlink, then
/// to a placeholder created exclusively, where the file system refuses the
/// atomic no-replace rename.
LUMACORD_API BOOL MoveFileA(LPCSTR from, LPCSTR to);
/// Creates one directory (the parent must exist). security must be NULL.
LUMACORD_API BOOL CreateDirectoryA(LPCSTR path, void* security);
/// Removes a file (not a folder); FALSE when it cannot be removed.
LUMACORD_API BOOL DeleteFileA(LPCSTR path);

namespace lumacord::platform {

/// TRUE-style tests of what a path names (symbolic links are followed).
LUMACORD_API bool PathExists(const char* path);
LUMACORD_API bool IsExistingFile(const char* path);       ///< anything but a directory
/// TRUE when path names a directory.
LUMACORD_API bool IsExistingDirectory(const char* path);

/// Opens file as a new file (modeCreateNew added to flags) at
/// folderAndStem + ext, or, when that path is taken, at folderAndStem + "_1" +
/// ext, "_2", ... up to "_999". On success *path (when given) names the file
/// created. Never opens or truncates an existing file. Fails at once for any
/// error other than a taken name (a missing folder, for example).
LUMACORD_API bool OpenUniqueFile(CFile& file, const char* folderAndStem, const char* ext, UINT flags,
                                 CString* path);
/// Renames `from` to the first free name of the same series (folderAndStem +
/// ext, then "_1" ... "_999"), never replacing a file (MoveFileA). On success
/// *path (when given) names the new name; on failure `from` stays as it was.
LUMACORD_API bool MoveFileToUniqueName(const char* from, const char* folderAndStem, const char* ext, CString* path);

///@{
/// Durability. A file written and closed, or an entry created or renamed in a
/// folder, can still be lost in a crash or power cut until it is synced:
/// SyncFile makes the data of the file at `path` durable (opened for reading,
/// then CFile::Flush); SyncFolder makes the folder's entries durable (fsync of
/// the folder; an empty path is the current directory), so that a file made
/// or renamed in it is found under its name afterwards. Both return false
/// (errno set) when the path cannot be opened or the system reports an error.
LUMACORD_API bool SyncFile(const char* path);
LUMACORD_API bool SyncFolder(const char* path);
///@}

/// The steps of the file layer that an observer sees.
enum class FileStep {
  Create,  ///< CFile::Open of a file it may create (modeCreate or modeCreateNew)
  Write,   ///< CFile::Write
  Sync,    ///< CFile::Flush, SyncFile, SyncFolder
};
/// Sees every step above before the system is asked, with the path of the
/// file (the folder for SyncFolder), on the thread that takes the step.
/// Returning 0 lets the step go on to the system; any other value fails it
/// as the system would with that errno (ENOSPC for a full disk, EROFS for a
/// read-only file system, EIO for a failing storage), without asking the
/// system. Tests use it to learn when the library writes and makes its data
/// durable, and what it does when that fails.
using FileObserver = std::function<int(FileStep step, const char* path)>;
/// Replaces the observer (an empty function removes it) and returns the
/// previous one. Any thread may call it; the observer must be thread-safe.
LUMACORD_API FileObserver SetFileObserver(FileObserver observer);

}  // namespace lumacord::platform
