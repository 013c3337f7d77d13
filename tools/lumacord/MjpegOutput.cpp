#include "MjpegOutput.h"

namespace lumacord::cli {

MjpegOutput::MjpegOutput(std::ostream& out) : m_out(out) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &m_previous);
}

MjpegOutput::~MjpegOutput() { sigaction(SIGPIPE, &m_previous, nullptr); }

bool MjpegOutput::Write(const unsigned char* data, size_t size) {
  if (m_closed) return false;
  m_out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  m_out.flush();
  m_closed = !m_out;
  return !m_closed;
}

}  // namespace lumacord::cli
