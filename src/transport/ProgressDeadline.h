// How long one transaction may go without progress, whatever the camera
// sends meanwhile.
//
// A transaction gets a stall limit, which only progress starts anew: a step
// of the exchange that happens once per transaction (the announcement of the
// data phase), or data of the transaction's own data phase adding up to the
// floor's share of the limit (kStallFloorBytesPerSecond times the limit).
// Nothing else moves the deadline: probes, stale or repeated answers,
// zero-length packets, or data trickling in below the floor. A backend gives
// each wait of the transaction the time left (Due) and fails the transaction
// with a transport failure once it has passed.
//
// Not thread-safe: used by the thread that runs the transaction. Header
// only: the PTP/IP initiator beneath the transport layer uses it too.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace lumacord::transport {

// A transaction that makes no progress for this long fails.
constexpr std::chrono::milliseconds kStallLimit{30000};
// Data that arrives (or leaves) slower than this, averaged over the stall
// limit, is no progress.
constexpr uint64_t kStallFloorBytesPerSecond = 1024;

class ProgressDeadline {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ProgressDeadline(std::chrono::milliseconds stallLimit, Clock::time_point now = Clock::now())
      : limit_(std::chrono::duration_cast<Clock::duration>(stallLimit)),
        share_(std::max<uint64_t>(1, kStallFloorBytesPerSecond *
                                         static_cast<uint64_t>(std::max<int64_t>(0, stallLimit.count())) / 1000)),
        since_(now) {}

  // A step that counts as progress by itself: the limit starts anew.
  void Advance(Clock::time_point now = Clock::now()) {
    since_ = now;
    counted_ = 0;
  }
  // `bytes` of the transaction's data moved. Once they add up to the
  // floor's share of the limit since the limit last started, it starts anew.
  void Count(uint64_t bytes, Clock::time_point now = Clock::now()) {
    counted_ += bytes;
    if (counted_ >= share_) Advance(now);
  }

  // When the transaction counts as stalled unless it makes progress first.
  Clock::time_point Due() const { return since_ + limit_; }
  bool Passed(Clock::time_point now = Clock::now()) const { return now >= Due(); }
  // The bytes that count as progress.
  uint64_t Share() const { return share_; }

 private:
  const Clock::duration limit_;
  const uint64_t share_;
  Clock::time_point since_;
  uint64_t counted_ = 0;  // since `since_`
};

}  // namespace lumacord::transport
