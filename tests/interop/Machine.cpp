/*
 * Looks for an executable in the folders of PATH, and ties a uniquely named temporary folder to
 * the lifetime of an object.
 */
#include "Machine.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

namespace lumacord::interop {

bool Installed(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string dirs(path);
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    // For "/usr/bin:/bin", start goes from 0 to 9, then to 14, past the size of 13, which ends the
    // loop.
    start = end + 1;
  }
  return false;
}

ScratchFolder::ScratchFolder(const std::string& name) {
  std::random_device random;
  path_ = (std::filesystem::temp_directory_path() /
           ("lumacord-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(random())))
              .string();
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // With an error code, a failed removal is not thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace lumacord::interop
