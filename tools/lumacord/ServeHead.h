// Where a request head ends, read as the bytes come in.
//
// A head is the request line and the header lines, each ended by LF (CRLF
// as HTTP asks; a line ended by a bare LF counts as a line but does not end
// the head), and ends with the first empty line "\r\n" after the request
// line: where the HTTP library that parses the head afterwards ends it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace lumacord::cli {

struct HeadScan {
  enum Result {
    kIncomplete,  // no end yet, and within the bounds
    kComplete,    // `length` bytes of head; method and target from its request line
    kTooLarge,    // more than maxBytes or maxLines without an end
    kMalformed,   // the request line is not "METHOD TARGET HTTP/1.x"
  } result = kIncomplete;
  size_t length = 0;
  std::string method;
  std::string target;
};

// Looks at the start of a connection's unread bytes.
HeadScan ScanHead(std::string_view bytes, size_t maxBytes, size_t maxLines);

// A target's path, without its query, with %XX escapes decoded: the path
// the HTTP library routes by.
std::string TargetPath(std::string_view target);

}  // namespace lumacord::cli
