#include "PictureNamer.h"

#include <cerrno>
#include <cstring>

#include "OutputFiles.h"
#include "lumacord/platform/File.h"

namespace lumacord::cli {
namespace {

// Whether name is stem + "_" + digits + extension: a free name of the
// series MoveFileToUniqueName takes.
bool InSeries(const std::string& name, const std::string& stem, const std::string& extension) {
  if (name.size() <= stem.size() + extension.size() + 1 || name.compare(0, stem.size(), stem) != 0 ||
      name[stem.size()] != '_' || name.compare(name.size() - extension.size(), extension.size(), extension) != 0) {
    return false;
  }
  const std::string digits = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - extension.size());
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

bool PictureNamer::Place(SavedFile& file, const std::string& cameraName, const std::string& model,
                         std::string* error) {
  const size_t dot = cameraName.find_last_of('.');
  const std::string stem = cameraName.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : cameraName.substr(dot + 1);
  if (!m_started || file.deviceId != m_lastDevice || stem != m_lastStem) {
    m_shot.time = std::chrono::system_clock::now();
    m_shot.counter = m_next++;
    m_lastDevice = file.deviceId;
    m_lastStem = stem;
    m_started = true;
  }
  PictureFields fields = m_shot;
  fields.utc = m_utc;
  fields.cameraStem = stem;
  fields.extension = extension;
  fields.model = model;
  fields.deviceId = file.deviceId;
  const std::string relative = m_pattern.Expand(fields);
  if (relative.empty()) {
    *error = "the file name pattern gives no usable name for " + cameraName + "; it stays " + file.path;
    return false;
  }
  const std::string target = JoinPath(m_folder, relative);
  const size_t slash = target.find_last_of('/');
  if (slash != std::string::npos && !MakeFolder(target.substr(0, slash), error)) return false;
  const size_t targetDot = target.find_last_of('.');
  const bool hasExtension = targetDot != std::string::npos && (slash == std::string::npos || targetDot > slash);
  const std::string targetStem = hasExtension ? target.substr(0, targetDot) : target;
  const std::string targetExtension = hasExtension ? target.substr(targetDot) : "";
  // The library's own name may be the one wanted, or a free one of its series.
  if (file.path == target || InSeries(file.path, targetStem, targetExtension)) {
    if (file.path != target) file.takenPath = target;
    return true;
  }
  CString moved;
  if (!platform::MoveFileToUniqueName(file.path.c_str(), targetStem.c_str(), targetExtension.c_str(), &moved)) {
    *error = "cannot move " + file.path + " to " + target + ": " + std::strerror(errno);
    return false;
  }
  if (moved.str() != target) file.takenPath = target;
  file.path = moved.str();
  file.keptAsTemporary = false;
  return true;
}

}  // namespace lumacord::cli
