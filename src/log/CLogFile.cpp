/*
 * Appends timestamped lines to a text log whose name can change with the local day or month.
 * Initialize must come first, since it sets the directory and name from which CheckFile builds the
 * path. Each write runs through WriteLog, which refreshes the path, opens the file if needed,
 * writes one line and closes it again, so the file is not held open between successful writes.
 */
#include "lumacord/CLogFile.h"

#include <stdexcept>
#include <string>

#include "lumacord/platform/Time.h"

namespace {

// The suffix a naming mode adds after the base name (empty for "other").
std::string NameSuffix(int mode) {
  using lumacord::platform::FormatLocalTime;
  // Mode 1 gives a new name each day and mode 2 each month; outside 0 to 2 the base name stands
  // alone, with no extension added.
  switch (mode) {
    case 0:
      return ".txt";
    case 1:
      return FormatLocalTime("_%Y%m%d") + ".txt";
    case 2:
      return FormatLocalTime("_%Y%m") + ".txt";
    default:
      return {};
  }
}

}  // namespace

CLogFile::CLogFile() : m_bOpen(0), m_nFileMode(1) {
  // The order matters: a level is an index into this array, so 0 is INFO, 1 is WARNING and 2 is
  // ERROR.
  m_arrLevelName.Add("INFO");
  m_arrLevelName.Add("WARNING");
  m_arrLevelName.Add("ERROR");
}

CLogFile::~CLogFile() { Close(); }

int CLogFile::Initialize(LPCSTR directory, LPCSTR fileName, int fileMode) {
  m_strDirectory = directory;
  m_strFileName = fileName;
  m_nFileMode = fileMode;
  // The check must precede the next line, which reads the last character at length - 1.
  if (m_strDirectory.IsEmpty()) throw std::invalid_argument("CLogFile::Initialize: empty directory");
  if (m_strDirectory[m_strDirectory.GetLength() - 1] != '/') m_strDirectory += '/';
  return 1;
}

int CLogFile::CheckFile() {
  CString path = m_strDirectory + m_strFileName + NameSuffix(m_nFileMode).c_str();
  if (m_nFileMode != 0 && !lumacord::platform::PathExists(path) && m_bOpen) Close();
  m_strFilePath = path;
  return 1;
}

int CLogFile::OpenLogFile(LPCSTR path) {
  if (m_bOpen) Close();
  // modeNoTruncate keeps earlier lines when the file exists, and the seek to the end below makes
  // new text follow them.
  constexpr UINT kFlags = CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite |
                          CFile::shareDenyWrite | CFile::typeText;
  if (!m_file.Open(path, kFlags)) return 0;
  if (m_file.SeekToEnd() == CFile::kInvalidPosition) {
    m_file.Close();
    return 0;
  }
  m_bOpen = 1;
  return 1;
}

int CLogFile::WriteLog(LPCSTR text, int level) {
  CheckFile();
  if (!m_bOpen && !OpenLogFile(m_strFilePath)) return 0;
  std::string timestamp = lumacord::platform::FormatLocalTime("%Y-%m-%d %H:%M:%S");
  if (level < 0 || level >= m_arrLevelName.GetSize()) {
    throw std::invalid_argument("CLogFile::WriteLog: level " + std::to_string(level) + " outside 0..2");
  }
  // Built by concatenation: the text is never a format.
  std::string line = m_arrLevelName[level].str();
  line += "  ";
  line += timestamp;
  line += " - ";
  line += text != nullptr ? text : "";
  line += '\n';
  bool written = m_file.WriteString(line.c_str()) != FALSE;
  bool closed = m_file.Close() != FALSE;
  m_bOpen = 0;
  return written && closed ? 1 : 0;
}

int CLogFile::WriteInfo(LPCSTR text) { return WriteLog(text, 0); }
int CLogFile::WriteWarn(LPCSTR text) { return WriteLog(text, 1); }
int CLogFile::WriteError(LPCSTR text) { return WriteLog(text, 2); }

int CLogFile::WriteWithCode(LPCSTR text, DWORD code, int level) {
  CString line;
  // The code is written in uppercase hexadecimal without leading zeros, so 255 appears as 0xFF.
  line.Format("%s : <0x%X>", text != nullptr ? text : "", static_cast<unsigned>(code));
  return WriteLog(line, level);
}

int CLogFile::WriteInfo(LPCSTR text, DWORD code) { return WriteWithCode(text, code, 0); }
int CLogFile::WriteWarn(LPCSTR text, DWORD code) { return WriteWithCode(text, code, 1); }
int CLogFile::WriteError(LPCSTR text, DWORD code) { return WriteWithCode(text, code, 2); }

void CLogFile::Close() {
  if (m_bOpen) {
    m_file.Close();
    m_bOpen = 0;
  }
}
