/// \file
/// CLogFile: appends timestamped, level-tagged lines to a text file whose name
/// may carry the current date or month.
///
/// Each line is written by its own open, append and close, so no handle is held
/// between writes: other programs may read, move or delete the file between
/// lines, and the next write creates it again. While a write is in progress the
/// file is open for writing and denies writing to other openers; another
/// writer (another instance or program) then fails and its line is lost
/// (WriteLog returns 0). Readers are never refused.
///
/// File path, after Initialize(directory, name, mode), by mode:
///   0      directory + name + ".txt"                 (one file for good)
///   1      directory + name + "_%Y%m%d" + ".txt"     (local date; the default)
///   2      directory + name + "_%Y%m" + ".txt"       (local month)
///   other  directory + name                          (no suffix, no extension)
/// The directory always ends in '/' after Initialize. A line reads
///   \<level name\>, two blanks, "%Y-%m-%d %H:%M:%S" (local time), " - ", text, CR LF
/// with level names "INFO", "WARNING" and "ERROR" for levels 0, 1 and 2. Text
/// is written as given (narrow UTF-8); a '%' in it is written unchanged, and a
/// '\n' in it is written as CR LF.
///
/// Errors: Initialize with an empty directory, and WriteLog with a level
/// outside 0..2, throw std::invalid_argument. Every other failure is a 0
/// result. An instance is used by one thread at a time.
#pragma once

#include "lumacord/Export.h"
#include "lumacord/platform/Collections.h"
#include "lumacord/platform/File.h"
#include "lumacord/platform/Object.h"
#include "lumacord/platform/String.h"
#include "lumacord/platform/Types.h"

/// A log file of dated lines (see the file's description). Used by one thread at a time.
class LUMACORD_API CLogFile : public CObject {
 public:
  /// Defaults: no directory and no base name (the file goes to the current
  /// directory), mode 1. Opens nothing.
  CLogFile();
  /// Closes the file if a failed write left it open.
  ~CLogFile() override;

  /// Stores directory, fileName and fileMode, in that order, then appends '/'
  /// to the directory when it does not end in one. Creates and opens nothing;
  /// may be called again at any time. Returns 1. Throws std::invalid_argument
  /// when the directory is empty or null (the values are stored first).
  int Initialize(LPCSTR directory, LPCSTR fileName, int fileMode);

  ///@{
  /// Appends one line of the given level (0, 1 or 2); 1 when written, 0 when
  /// the file could not be opened or the line could not be written and closed.
  /// A level outside 0..2 throws std::invalid_argument after the file was
  /// opened; it then stays open until the next write, Close or destruction.
  int WriteLog(LPCSTR text, int level);
  int WriteInfo(LPCSTR text);
  int WriteWarn(LPCSTR text);
  int WriteError(LPCSTR text);
  ///@}
  ///@{
  /// The same with the text "<text> : <0x<code in upper-case hex>>".
  int WriteInfo(LPCSTR text, DWORD code);
  int WriteWarn(LPCSTR text, DWORD code);
  int WriteError(LPCSTR text, DWORD code);
  ///@}

  /// Closes the file if it is open.
  void Close();

 protected:
  CString m_strDirectory;  ///< ends in '/' after Initialize
  CString m_strFileName;   ///< base name without date suffix and extension
  CString m_strFilePath;   ///< path of the file in use, recomputed before every write
  CStdioFile m_file;       ///< open only during a write
  CStringArray m_arrLevelName;  ///< "INFO", "WARNING", "ERROR"
  int m_bOpen;             ///< 1 while m_file is open
  int m_nFileMode;  ///< the file mode given to Initialize (0, 1, 2 or other)

 private:
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  /// Works out the current path into m_strFilePath; for dated and extension-
  /// less modes, closes a file left open when no file exists at the path any
  /// more. Returns 1.
  int CheckFile();
  /// Opens path for appending (created if missing, never truncated, writing
  /// denied to others) and moves to its end. 1 on success.
  int OpenLogFile(LPCSTR path);
  /// WriteLog of "<text> : <0x<code>>" at level.
  int WriteWithCode(LPCSTR text, DWORD code, int level);
};
