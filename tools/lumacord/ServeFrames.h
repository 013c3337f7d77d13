// The newest live-view frame, shared by one producer and many streams.
//
// The host thread is the producer: it copies the camera's newest frame out
// of the library and Publishes it. A frame that differs from the one before
// gets the next sequence number; the same bytes again are dropped, so no
// stream is ever sent one frame twice. Each stream waits (Next) for a frame
// with a higher sequence number than the one it sent last: a stream gets
// every frame the camera delivers while it keeps up, and skips to the
// newest when it falls behind, so a slow browser never slows the camera or
// the other browsers.
//
// Streams belong to one live-view run: switching live view off (or on) ends
// the streams opened before. Close ends them all for good.
//
// Threads: Publish, SetRunning and Close on the host thread; the rest from
// any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace lumacord::cli {

struct LiveFrame {
  uint64_t sequence = 0;  // 0: no frame
  std::shared_ptr<const std::string> jpeg;
};

struct LiveViewStats {
  bool running = false;
  uint64_t frames = 0;           // sequence number of the newest frame
  double framesPerSecond = 0;    // over the last two seconds
  unsigned streams = 0;          // open streams
};

class FrameStore {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FrameStore(unsigned maxStreams) : m_maxStreams(maxStreams) {}

  // Host thread.
  void SetRunning(bool running);
  // True when the frame was new (and published).
  bool Publish(const void* jpeg, size_t size, Clock::time_point at = Clock::now());
  void Close();

  LiveViewStats Stats() const;

  // A stream's hold on the store, from Open to its destruction.
  class Stream {
   public:
    enum class Next { kFrame, kIdle, kEnded };
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    // Waits up to `limit` for a frame newer than the last one this stream
    // returned: kFrame (in *frame), kIdle when none came, kEnded when its
    // live-view run is over or the store closed.
    Next Wait(std::chrono::milliseconds limit, LiveFrame* frame);

   private:
    friend class FrameStore;
    Stream(FrameStore& store, uint64_t run) : m_store(store), m_run(run) {}
    FrameStore& m_store;
    uint64_t m_run;
    uint64_t m_lastSent = 0;
  };
  enum class OpenResult { kOpened, kNotRunning, kTooMany, kClosed };
  // Opens a stream of the present live-view run.
  OpenResult Open(std::unique_ptr<Stream>* stream);

 private:
  double RateLocked(Clock::time_point now) const;

  const unsigned m_maxStreams;
  mutable std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_running = false;
  bool m_closed = false;
  uint64_t m_run = 0;  // changes with every switch of live view
  LiveFrame m_newest;
  mutable std::deque<Clock::time_point> m_recent;  // arrival times within the rate window
  unsigned m_streams = 0;
};

}  // namespace lumacord::cli
