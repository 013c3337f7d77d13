#include "OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace lumacord::cli {
namespace fs = std::filesystem;

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool WriteNewFile(const std::string& path, const void* data, size_t size, mode_t mode, std::string* error) {
  const fs::path target(path);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::string temporary = (folder / ("." + target.filename().string() + ".part-XXXXXX")).string();
  const int fd = mkstemp(temporary.data());
  if (fd < 0) {
    *error = "cannot write in " + folder.string() + ": " + std::strerror(errno);
    return false;
  }
  fchmod(fd, mode);
  const char* bytes = static_cast<const char*>(data);
  size_t written = 0;
  bool ok = true;
  while (ok && written < size) {
    const ssize_t n = write(fd, bytes + written, size - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<size_t>(n);
  }
  const int writeErrno = errno;
  if (close(fd) != 0) ok = false;
  if (!ok) {
    unlink(temporary.c_str());
    *error = "cannot write " + path + ": " + std::strerror(writeErrno);
    return false;
  }
  // link() never replaces: the final name appears complete or not at all.
  if (link(temporary.c_str(), path.c_str()) != 0) {
    const int linkErrno = errno;
    unlink(temporary.c_str());
    *error = linkErrno == EEXIST ? path + " exists already" : "cannot create " + path + ": " + std::strerror(linkErrno);
    return false;
  }
  unlink(temporary.c_str());
  return true;
}

bool MakeFolder(const std::string& path, std::string* error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (fs::is_directory(path, ec)) return true;
  *error = "cannot create the folder " + path + (ec ? ": " + ec.message() : ": a file of that name exists");
  return false;
}

std::string MakeRunFolder(const std::string& base, std::string* error) {
  if (!MakeFolder(base, error)) return "";
  for (unsigned n = 1; n < 100000; ++n) {
    const std::string candidate = JoinPath(base, "run-" + std::to_string(n));
    if (mkdir(candidate.c_str(), 0777) == 0) return candidate;
    if (errno != EEXIST) {
      *error = "cannot create the folder " + candidate + ": " + std::strerror(errno);
      return "";
    }
  }
  *error = "no free run-N folder in " + base;
  return "";
}

unsigned NextFileNumber(const std::string& folder, const std::string& prefix, const std::string& suffix) {
  unsigned highest = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
      continue;
    }
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    highest = std::max(highest, static_cast<unsigned>(std::stoul(digits)));
  }
  return highest + 1;
}

std::vector<std::string> FinishedFiles(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || !entry.is_regular_file(ec)) continue;
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

}  // namespace lumacord::cli
