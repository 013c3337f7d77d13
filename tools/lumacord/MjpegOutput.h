// Live-view frames as one MJPEG stream: the JPEG pictures one after the
// other, with nothing between them, on a stream the command does not own
// (standard output, piped into a video tool).
//
// The reader may go away at any time (a video tool that exits): the write
// that finds the pipe closed fails with EPIPE instead of the process being
// killed by SIGPIPE, which is ignored while an MjpegOutput lives, and every
// write after it fails too. Created, used and destroyed on the host thread.
#pragma once

#include <signal.h>

#include <cstddef>
#include <ostream>

namespace lumacord::cli {

class MjpegOutput {
 public:
  explicit MjpegOutput(std::ostream& out);
  ~MjpegOutput();
  MjpegOutput(const MjpegOutput&) = delete;
  MjpegOutput& operator=(const MjpegOutput&) = delete;

  // Writes one frame and flushes it, so that the reader gets it at once;
  // false when the reader has gone or the stream failed (nothing more is
  // written then).
  bool Write(const unsigned char* data, size_t size);
  // Whether a write failed.
  bool Closed() const { return m_closed; }

 private:
  std::ostream& m_out;
  struct sigaction m_previous {};
  bool m_closed = false;
};

}  // namespace lumacord::cli
