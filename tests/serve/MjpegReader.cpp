#include "MjpegReader.h"

#include <regex>

namespace lumacord::test {

MjpegRead ReadMjpeg(httplib::Client& client, const std::string& path,
                    const std::function<bool(const std::vector<MjpegFrame>&)>& enough) {
  MjpegRead read;
  std::string pending;
  std::string boundary;
  size_t need = 0;
  bool inPart = false;
  uint64_t sequence = 0;
  const std::regex lengthHeader("content-length:\\s*(\\d+)", std::regex::icase);
  const std::regex sequenceHeader("x-frame-sequence:\\s*(\\d+)", std::regex::icase);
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
            std::smatch length, number;
            if (start == std::string::npos || header.compare(start, boundary.size(), boundary) != 0 ||
                !std::regex_search(header, length, lengthHeader)) {
              read.malformed = true;
              return false;
            }
            need = std::stoul(length[1]);
            sequence = std::regex_search(header, number, sequenceHeader) ? std::stoull(number[1]) : 0;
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
