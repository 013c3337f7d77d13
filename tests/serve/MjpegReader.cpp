#include "MjpegReader.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace lumacord::test {
namespace {

// The number after "name:" in a header block (names without regard to
// case), or nothing.
bool HeaderNumber(const std::string& header, const std::string& name, uint64_t* value) {
  auto lower = [](std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  const std::string text = lower(header);
  const size_t at = text.find("\r\n" + lower(name) + ":");
  if (at == std::string::npos) return false;
  const size_t digits = text.find_first_not_of(' ', at + name.size() + 3);
  if (digits == std::string::npos || !std::isdigit(static_cast<unsigned char>(text[digits]))) return false;
  *value = std::strtoull(text.c_str() + digits, nullptr, 10);
  return true;
}

}  // namespace

MjpegRead ReadMjpeg(httplib::Client& client, const std::string& path,
                    const std::function<bool(const std::vector<MjpegFrame>&)>& enough) {
  MjpegRead read;
  std::string pending;
  std::string boundary;
  size_t need = 0;
  bool inPart = false;
  uint64_t sequence = 0;
  bool stopped = false;
  const httplib::Result result = client.Get(
      path.c_str(),
      [&](const httplib::Response& response) {
        read.status = response.status;
        read.contentType = response.get_header_value("Content-Type");
        const size_t at = read.contentType.find("boundary=");
        if (at != std::string::npos) boundary = "--" + read.contentType.substr(at + 9);
        return response.status == 200 && !boundary.empty();
      },
      [&](const char* data, size_t size) {
        pending.append(data, size);
        for (;;) {
          if (!inPart) {
            const size_t end = pending.find("\r\n\r\n");
            if (end == std::string::npos) return true;
            const std::string header = pending.substr(0, end);
            // Each part begins with the boundary line (after the CRLF that
            // ends the part before it).
            const size_t start = header.find_first_not_of("\r\n");
            uint64_t length = 0;
            if (start == std::string::npos || header.compare(start, boundary.size(), boundary) != 0 ||
                !HeaderNumber(header, "Content-Length", &length)) {
              read.malformed = true;
              return false;
            }
            need = static_cast<size_t>(length);
            if (!HeaderNumber(header, "X-Frame-Sequence", &sequence)) sequence = 0;
            pending.erase(0, end + 4);
            inPart = true;
          }
          if (pending.size() < need) return true;
          read.frames.push_back({sequence, pending.substr(0, need)});
          pending.erase(0, need);
          inPart = false;
          if (enough(read.frames)) {
            stopped = true;
            return false;
          }
        }
      });
  read.endedByServer = read.status == 200 && !stopped && !read.malformed;
  read.complete = read.endedByServer && result;
  return read;
}

}  // namespace lumacord::test
