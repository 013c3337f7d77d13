// Puts each downloaded picture under the name a --filename pattern gives
// it, on the host thread of a transfer command, once the library has
// written the file under its own name in the output folder.
//
// The files of one shot (consecutive files of one camera whose camera names
// differ only in the extension, a RAW and its JPEG) share the shot's time
// and counter, so they share one stem; the counter moves once per shot.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "FileNamePattern.h"
#include "Transfers.h"

namespace lumacord::cli {

class PictureNamer {
 public:
  PictureNamer(FileNamePattern pattern, const std::string& folder, unsigned counterStart, bool utc)
      : m_pattern(std::move(pattern)), m_folder(folder), m_next(counterStart), m_utc(utc) {}

  // Renames file.path (in the output folder) to the pattern's name for the
  // camera's file name cameraName, making its folders; a name taken already
  // gets the next free one of its series (NAME_1.JPG ...), never replacing
  // a file, and file.takenPath names the one that was taken. Updates
  // file.path. False with *error when the file could not be moved (it then
  // stays where the library wrote it).
  bool Place(SavedFile& file, const std::string& cameraName, const std::string& model, std::string* error);

 private:
  FileNamePattern m_pattern;
  std::string m_folder;
  unsigned m_next;
  bool m_utc;
  // The shot the last file belonged to.
  std::string m_lastDevice, m_lastStem;
  PictureFields m_shot;
  bool m_started = false;
};

// The namer for --filename (nothing without a pattern) over folder; a
// pattern that does not parse throws a usage error.
std::optional<PictureNamer> MakeNamer(const Naming& naming, const std::string& folder);

}  // namespace lumacord::cli
