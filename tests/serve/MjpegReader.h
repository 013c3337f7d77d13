// Reads a live-view stream (multipart/x-mixed-replace of JPEG parts) as a
// browser would, part by part.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <httplib.h>

namespace lumacord::test {

struct MjpegFrame {
  uint64_t sequence = 0;  // the part's X-Frame-Sequence
  std::string jpeg;
};

struct MjpegRead {
  int status = 0;
  std::string contentType;
  std::vector<MjpegFrame> frames;
  bool endedByServer = false;  // the server ended the stream or closed the connection (not the reader)
  bool complete = false;       // ... with a proper end of the response
  bool malformed = false;      // a part without its length, or junk between parts
};

// Reads from `path` until enough(frames so far) is true (the reader then
// hangs up) or the server ends the stream; the client's read timeout bounds
// every wait.
MjpegRead ReadMjpeg(httplib::Client& client, const std::string& path,
                    const std::function<bool(const std::vector<MjpegFrame>&)>& enough);

}  // namespace lumacord::test
