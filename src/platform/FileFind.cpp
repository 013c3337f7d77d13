// File searches: CFileFind and FindFirstFileA share one search object that
// collects its matches when the search starts.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lumacord/platform/File.h"
#include "lumacord/platform/Text.h"

namespace {

struct Entry {
  std::string path;
  std::string name;
  bool directory;
  bool readOnly;
  ULONGLONG size;
};

// Matches '*' (any run) and '?' (one byte); every other byte stands for itself.
bool WildcardMatch(const char* pattern, const char* name) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name != '\0') {
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || *pattern == *name) {
      ++pattern;
      ++name;
    } else if (star != nullptr) {
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == '\0';
}

bool Describe(const std::string& path, std::string name, Entry& out) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return false;
  out.path = path;
  out.name = std::move(name);
  out.directory = S_ISDIR(st.st_mode);
  out.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  out.size = out.directory ? 0 : static_cast<ULONGLONG>(st.st_size);
  return true;
}

// The last path component, ignoring trailing separators ("a/b/" -> "b").
std::string LastComponent(const std::string& path) {
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return path.empty() ? path : "/";
  size_t slash = path.find_last_of('/', end);
  size_t start = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(start, end + 1 - start);
}

struct FileSearch {
  std::vector<Entry> matches;
  size_t next = 0;       // index of the match FindNextFile moves to
  const Entry* current = nullptr;

  // Collects the matches of name; false when there are none.
  bool Start(const char* name) {
    if (name != nullptr && *name == '\0') {
      errno = ENOENT;
      return false;
    }
    std::string spec = name != nullptr ? name : "*";
    size_t slash = spec.find_last_of('/');
    std::string last = slash == std::string::npos ? spec : spec.substr(slash + 1);
    if (last.find_first_of("*?") == std::string::npos) {
      Entry e;
      if (!Describe(spec, LastComponent(spec), e)) return false;
      matches.push_back(std::move(e));
      return true;
    }
    std::string folder = slash == std::string::npos ? "" : spec.substr(0, slash + 1);
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return false;
    while (const dirent* d = readdir(dir)) {
      if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
      if (!WildcardMatch(last.c_str(), d->d_name)) continue;
      Entry e;
      if (Describe(folder + d->d_name, d->d_name, e)) matches.push_back(std::move(e));
    }
    closedir(dir);
    std::sort(matches.begin(), matches.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    if (matches.empty()) errno = ENOENT;
    return !matches.empty();
  }

  // Moves to the next match; false when there is none.
  bool Advance() {
    if (next >= matches.size()) return false;
    current = &matches[next++];
    return true;
  }
};

}  // namespace

struct CFileFind::Search : FileSearch {};

CFileFind::CFileFind() = default;

CFileFind::~CFileFind() { Close(); }

BOOL CFileFind::FindFile(LPCSTR name) {
  Close();
  auto* search = new Search;
  if (!search->Start(name)) {
    delete search;
    return FALSE;
  }
  m_search = search;
  return TRUE;
}

BOOL CFileFind::FindNextFile() {
  if (m_search == nullptr || !m_search->Advance()) return FALSE;
  return m_search->next < m_search->matches.size() ? TRUE : FALSE;
}

void CFileFind::Close() {
  delete m_search;
  m_search = nullptr;
}

CString CFileFind::GetFilePath() const {
  return m_search != nullptr && m_search->current != nullptr ? CString(m_search->current->path) : CString();
}

CString CFileFind::GetFileName() const {
  return m_search != nullptr && m_search->current != nullptr ? CString(m_search->current->name) : CString();
}

BOOL CFileFind::IsDirectory() const {
  return m_search != nullptr && m_search->current != nullptr && m_search->current->directory ? TRUE : FALSE;
}

ULONGLONG CFileFind::GetLength() const {
  return m_search != nullptr && m_search->current != nullptr ? m_search->current->size : 0;
}

// ---- FindFirstFileA -------------------------------------------------------

namespace {

void FillFindData(const Entry& e, LPWIN32_FIND_DATAA data) {
  if (data == nullptr) return;
  data->dwFileAttributes = e.directory ? FILE_ATTRIBUTE_DIRECTORY : (e.readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
  if (e.directory && e.readOnly) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(e.size);
  lumacord::platform::CopyUtf8Field(e.name.c_str(), lumacord::platform::kUpToNul, data->cFileName,
                                    sizeof data->cFileName);
}

}  // namespace

// The handle is the search object itself; FindClose frees it.
HANDLE FindFirstFileA(LPCSTR name, LPWIN32_FIND_DATAA data) {
  auto* search = new FileSearch;
  if (!search->Start(name) || !search->Advance()) {
    delete search;
    return INVALID_HANDLE_VALUE;
  }
  FillFindData(*search->current, data);
  return search;
}

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
  auto* search = static_cast<FileSearch*>(handle);
  if (!search->Advance()) {
    errno = ENOENT;
    return FALSE;
  }
  FillFindData(*search->current, data);
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
  delete static_cast<FileSearch*>(handle);
  return TRUE;
}
