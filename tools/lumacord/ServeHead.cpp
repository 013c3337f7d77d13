#include "ServeHead.h"

#include <httplib.h>

#include <cctype>

namespace lumacord::cli {
namespace {

// "GET /api/status HTTP/1.1\r\n": a token, one space, a target without
// spaces, one space, HTTP/1.0 or HTTP/1.1.
bool ParseRequestLine(std::string_view line, HeadScan* scan) {
  if (line.size() >= 2 && line.substr(line.size() - 2) == "\r\n") {
    line.remove_suffix(2);
  } else {
    return false;
  }
  const size_t first = line.find(' ');
  if (first == std::string_view::npos || first == 0) return false;
  const size_t second = line.find(' ', first + 1);
  if (second == std::string_view::npos || second == first + 1) return false;
  const std::string_view version = line.substr(second + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  for (const char c : line.substr(0, first)) {
    if (!std::isupper(static_cast<unsigned char>(c))) return false;
  }
  scan->method = std::string(line.substr(0, first));
  scan->target = std::string(line.substr(first + 1, second - first - 1));
  return true;
}

}  // namespace

HeadScan ScanHead(std::string_view bytes, size_t maxBytes, size_t maxLines) {
  HeadScan scan;
  size_t lines = 0;
  size_t start = 0;
  for (;;) {
    const size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos || end + 1 > maxBytes) break;
    const std::string_view line = bytes.substr(start, end + 1 - start);
    ++lines;
    if (lines == 1) {
      if (!ParseRequestLine(line, &scan)) {
        scan.result = HeadScan::kMalformed;
        return scan;
      }
    } else if (line == "\r\n") {
      scan.result = HeadScan::kComplete;
      scan.length = end + 1;
      return scan;
    }
    if (lines >= maxLines) {
      scan.result = HeadScan::kTooLarge;
      return scan;
    }
    start = end + 1;
  }
  if (bytes.size() >= maxBytes) scan.result = HeadScan::kTooLarge;
  return scan;
}

std::string TargetPath(std::string_view target) {
  return httplib::detail::decode_url(std::string(target.substr(0, target.find('?'))), false);
}

}  // namespace lumacord::cli
