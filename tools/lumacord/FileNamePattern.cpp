#include "FileNamePattern.h"

#include <cstdio>
#include <ctime>

#include "lumacord/CameraObjects.h"

namespace lumacord::cli {
namespace {

const char kFields[] = "YmdHMSLnfCki";

// The first component of path that is empty, "." or "..", if any.
std::optional<std::string> UnsafeComponent(const std::string& path) {
  for (size_t start = 0;;) {
    const size_t slash = path.find('/', start);
    std::string component = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (component.empty() || component == "." || component == "..") return component;
    if (slash == std::string::npos) return std::nullopt;
    start = slash + 1;
  }
}

std::string Padded(unsigned value, unsigned width) {
  std::string digits = std::to_string(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

}  // namespace

std::string SafeComponent(const std::string& value) {
  // The library's download name of an object called value + ".x": its stem
  // is value made safe, its extension the one letter given.
  CameraObjectInfo info;
  info.name = CString(value + ".x");
  const std::string name = CameraObjectFileName(info).str();
  if (name.size() < 2 || name.compare(name.size() - 2, 2, ".x") != 0) return "";
  return name.substr(0, name.size() - 2);
}

std::optional<FileNamePattern> FileNamePattern::Parse(const std::string& text, std::string* error) {
  const auto refuse = [&](const std::string& why) {
    *error = "the file name pattern '" + text + "' " + why;
    return std::nullopt;
  };
  if (text.empty()) return refuse("is empty");
  if (text.front() == '/') return refuse("is an absolute path; it must stay inside the output folder");
  if (const std::optional<std::string> bad = UnsafeComponent(text)) {
    return refuse(*bad == ".." ? "climbs out of the output folder with '..'" : "has an empty or '.' path component");
  }
  FileNamePattern pattern;
  std::string literal;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      literal += text[i];
      continue;
    }
    size_t j = i + 1;
    unsigned width = 0;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9' && width < 100) width = width * 10 + (text[j++] - '0');
    if (j >= text.size()) return refuse("ends in a lone '%'");
    const char field = text[j];
    if (field == '%' && j == i + 1) {
      literal += '%';
      i = j;
      continue;
    }
    if (std::string(kFields).find(field) == std::string::npos) {
      return refuse(std::string("has the unknown field '%") + field + "' (the fields: %Y %m %d %H %M %S %L %n %f %C "
                    "%k %i %%)");
    }
    if (j != i + 1 && (field != 'n' || width == 0 || width > 9)) {
      return refuse("gives a width to a field other than %n, or one outside 1 to 9");
    }
    if (!literal.empty()) pattern.m_pieces.push_back({0, 0, std::move(literal)});
    literal.clear();
    pattern.m_pieces.push_back({field, width, ""});
    if (field == 'C') pattern.m_hasExtension = true;
    i = j;
  }
  if (!literal.empty()) pattern.m_pieces.push_back({0, 0, std::move(literal)});
  return pattern;
}

std::string FileNamePattern::Expand(const PictureFields& fields) const {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(fields.time);
  std::tm tm{};
  if (fields.utc) gmtime_r(&seconds, &tm);
  else localtime_r(&seconds, &tm);
  const auto sinceEpoch = fields.time.time_since_epoch();
  const unsigned millis = static_cast<unsigned>(
      (std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch) -
       std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch)).count());
  std::string path;
  for (const Piece& piece : m_pieces) {
    switch (piece.field) {
      case 0: path += piece.text; break;
      case 'Y': path += Padded(static_cast<unsigned>(tm.tm_year + 1900), 4); break;
      case 'm': path += Padded(static_cast<unsigned>(tm.tm_mon + 1), 2); break;
      case 'd': path += Padded(static_cast<unsigned>(tm.tm_mday), 2); break;
      case 'H': path += Padded(static_cast<unsigned>(tm.tm_hour), 2); break;
      case 'M': path += Padded(static_cast<unsigned>(tm.tm_min), 2); break;
      case 'S': path += Padded(static_cast<unsigned>(tm.tm_sec), 2); break;
      case 'L': path += Padded(millis % 1000, 3); break;
      case 'n': path += Padded(fields.counter, piece.width); break;
      case 'f': path += SafeComponent(fields.cameraStem); break;
      case 'C': path += SafeComponent(fields.extension); break;
      case 'k': path += SafeComponent(fields.model); break;
      case 'i': path += SafeComponent(fields.deviceId); break;
    }
  }
  if (!m_hasExtension) {
    const std::string extension = SafeComponent(fields.extension);
    if (!extension.empty()) path += "." + extension;
  }
  // A field without a value may leave an empty or dot component.
  return UnsafeComponent(path) ? "" : path;
}

}  // namespace lumacord::cli
