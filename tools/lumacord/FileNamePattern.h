// --filename: the pattern a picture's file name is made from.
//
// A pattern is a relative path of literal text and fields:
//   %Y %m %d %H %M %S  year, month, day, hour, minute, second of the shot
//   %L                 its milliseconds (3 digits)
//   %n, %4n            the shot's counter, zero-padded to the width given
//   %f                 the camera's file name without its extension
//   %C                 the extension (JPG, NEF ...), without the dot
//   %k                 the camera's model; %i its device ID, short
//   %%                 a percent sign
// Folders in it ("%Y/%m/%d/%f.%C") are made under the output folder. A
// pattern that is absolute, holds an empty, "." or ".." component, an
// unknown field or a width on anything but %n is refused when parsed. The
// values of %f, %C, %k and %i come from outside (the camera) and are each
// reduced to one safe path component before they go in, so no value can
// add a folder or climb out of the output folder.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace lumacord::cli {

// What a pattern is filled with for one file.
struct PictureFields {
  std::chrono::system_clock::time_point time;  // the shot's time
  bool utc = false;                            // the time in UTC, else the machine's time zone
  unsigned counter = 1;
  std::string cameraStem;  // the camera's name of the file, without extension
  std::string extension;   // without the dot
  std::string model;
  std::string deviceId;
};

class FileNamePattern {
 public:
  // The pattern, or nothing with *error saying what is wrong with it.
  static std::optional<FileNamePattern> Parse(const std::string& text, std::string* error);

  // The file's path relative to the output folder. A pattern without %C
  // gets "." and the extension appended, so a shot's RAW and JPEG keep one
  // stem. Empty when a component comes out empty (a field with no value).
  std::string Expand(const PictureFields& fields) const;
  bool HasExtension() const { return m_hasExtension; }

 private:
  struct Piece {
    char field = 0;  // 0: literal text
    unsigned width = 0;
    std::string text;
  };
  std::vector<Piece> m_pieces;
  bool m_hasExtension = false;
};

// value reduced to one path component by the rule the library names
// downloads with (separators, "..", control characters replaced); empty
// when nothing of it is usable.
std::string SafeComponent(const std::string& value);

}  // namespace lumacord::cli
