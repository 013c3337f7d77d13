#include "ServeFrames.h"

#include <cstring>

namespace lumacord::cli {
namespace {

// The frame rate is measured over the frames of this window.
constexpr auto kRateWindow = std::chrono::seconds(2);

}  // namespace

void FrameStore::SetRunning(bool running) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_running == running) return;
    m_running = running;
    ++m_run;
    // A new run starts from its own first frame.
    m_newest.jpeg.reset();
    m_recent.clear();
  }
  m_changed.notify_all();
}

bool FrameStore::Publish(const void* jpeg, size_t size, Clock::time_point at) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_closed) return false;
    const std::string* newest = m_newest.jpeg.get();
    if (newest != nullptr && newest->size() == size && std::memcmp(newest->data(), jpeg, size) == 0) return false;
    m_newest.jpeg = std::make_shared<const std::string>(static_cast<const char*>(jpeg), size);
    ++m_newest.sequence;
    m_recent.push_back(at);
    while (!m_recent.empty() && at - m_recent.front() > kRateWindow) m_recent.pop_front();
  }
  m_changed.notify_all();
  return true;
}

void FrameStore::Close() {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
  }
  m_changed.notify_all();
}

double FrameStore::RateLocked(Clock::time_point now) const {
  while (!m_recent.empty() && now - m_recent.front() > kRateWindow) m_recent.pop_front();
  if (m_recent.size() < 2) return 0;
  const double span = std::chrono::duration<double>(m_recent.back() - m_recent.front()).count();
  return span > 0 ? (m_recent.size() - 1) / span : 0;
}

LiveViewStats FrameStore::Stats() const {
  std::lock_guard<std::mutex> guard(m_lock);
  LiveViewStats stats;
  stats.running = m_running && !m_closed;
  stats.frames = m_newest.sequence;
  stats.framesPerSecond = RateLocked(Clock::now());
  stats.streams = m_streams;
  return stats;
}

FrameStore::OpenResult FrameStore::Open(std::unique_ptr<Stream>* stream) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_closed) return OpenResult::kClosed;
  if (!m_running) return OpenResult::kNotRunning;
  if (m_streams >= m_maxStreams) return OpenResult::kTooMany;
  ++m_streams;
  stream->reset(new Stream(*this, m_run));
  return OpenResult::kOpened;
}

FrameStore::Stream::~Stream() {
  std::lock_guard<std::mutex> guard(m_store.m_lock);
  --m_store.m_streams;
}

FrameStore::Stream::Next FrameStore::Stream::Wait(std::chrono::milliseconds limit, LiveFrame* frame) {
  FrameStore& s = m_store;
  std::unique_lock<std::mutex> guard(s.m_lock);
  auto over = [&] { return s.m_closed || s.m_run != m_run; };
  auto fresh = [&] { return s.m_newest.jpeg != nullptr && s.m_newest.sequence > m_lastSent; };
  s.m_changed.wait_for(guard, limit, [&] { return over() || fresh(); });
  if (over()) return Next::kEnded;
  if (!fresh()) return Next::kIdle;
  *frame = s.m_newest;
  m_lastSent = frame->sequence;
  return Next::kFrame;
}

}  // namespace lumacord::cli
