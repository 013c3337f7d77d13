// The files the command writes itself (live-view frames, profile and info
// documents) and the folders it makes.
//
// A file is written under a hidden temporary name in its folder and only
// then linked to its final name, which must not exist yet: an interrupted
// or failed write never leaves a partial file under the final name, and an
// existing file is never replaced.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace lumacord::cli {

// Writes a new file; false with *error set (the path is named in it) when
// the file exists already or could not be written.
bool WriteNewFile(const std::string& path, const void* data, size_t size, mode_t mode, std::string* error);
inline bool WriteNewFile(const std::string& path, const std::string& text, mode_t mode, std::string* error) {
  return WriteNewFile(path, text.data(), text.size(), mode, error);
}
// Creates the folder and its parents when missing; false (with *error)
// when that fails or the path is not a folder.
bool MakeFolder(const std::string& path, std::string* error);
// Makes a new folder base/run-N for the first N from 1 that is free (base is
// created when missing) and returns its path; empty with *error on failure.
std::string MakeRunFolder(const std::string& base, std::string* error);
// The number after the highest existing "<prefix>NNNN<suffix>" in folder, 1
// when there is none (so numbered files of an earlier run are kept).
unsigned NextFileNumber(const std::string& folder, const std::string& prefix, const std::string& suffix);
// The regular files in folder (names, sorted) that are finished downloads:
// not ".tmp" files of a transfer, not hidden files.
std::vector<std::string> FinishedFiles(const std::string& folder);
// The size of a file, 0 when it cannot be read.
uint64_t FileSize(const std::string& path);
// folder + "/" + name (no doubled separator).
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace lumacord::cli
