// TCP sockets for PTP/IP: connecting and listening with time limits, sending
// a packet's pieces with one call, and waiting for data before a deadline.
//
// Every socket has TCP_NODELAY set, so that each packet leaves at once in a
// segment of its own, and is non-blocking underneath: every wait is a poll()
// bounded by the caller's deadline. A socket is used by one thread at a time,
// except Shutdown, which any thread may call to wake the one blocked on it,
// and LimitWaits, which any thread may call to cut its waits short.
#pragma once

#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumacord::ptpip {

using SteadyClock = std::chrono::steady_clock;
using Deadline = SteadyClock::time_point;

inline Deadline DeadlineAfter(std::chrono::milliseconds wait) { return SteadyClock::now() + wait; }
constexpr Deadline kNoDeadline = Deadline::max();

enum class IoStatus {
  Ok,
  Closed,    // the peer closed or reset the connection (or it was shut down here)
  TimedOut,  // the deadline passed first
  Failed,    // any other error (no route, refused, ...)
};
const char* ToString(IoStatus status);

class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { Close(); }
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  bool Valid() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();
  // Ends both directions; a thread waiting on the socket wakes up (reads
  // then see Closed). The descriptor stays open until Close.
  void Shutdown();
  // Ends the sending direction only (the peer reads end-of-stream).
  void ShutdownSend();
  // Lets other threads limit the waits on this socket (LimitWaits). Call
  // before any wait, on the thread that owns the socket. False when the
  // means to wake a waiting thread cannot be had.
  bool AllowWaitLimit();
  // Any thread: every wait on the socket from now on, one in progress
  // included, ends by `limit` at the latest (TimedOut) until the limit is
  // lifted with kNoDeadline. A wait in progress sees the limit only when
  // AllowWaitLimit came before it; a transfer that finds its bytes ready
  // does not wait and is not limited.
  void LimitWaits(Deadline limit);

  // Sends every byte of the pieces, with one sendmsg for the whole when the
  // socket takes it (more only after a partial send).
  IoStatus SendAll(const iovec* pieces, size_t count, Deadline deadline);
  IoStatus SendAll(const void* data, size_t size, Deadline deadline);
  // Receives at least one and at most `capacity` bytes.
  IoStatus ReceiveSome(void* buffer, size_t capacity, size_t& received, Deadline deadline);
  // Waits until data (or end-of-stream) can be read.
  IoStatus WaitReadable(Deadline deadline);
  // True when a read would not block now.
  bool Readable();

  // "host:port" of the peer and of this end (numeric), for logs.
  std::string PeerName() const;

 private:
  IoStatus Wait(short events, Deadline deadline);
  int fd_ = -1;
  int wakeFd_ = -1;  // an eventfd that LimitWaits signals, when allowed
  std::atomic<Deadline::rep> limit_{kNoDeadline.time_since_epoch().count()};
};

// Resolves `host` (a name or a numeric IPv4/IPv6 address) and connects to
// `port`, trying each address until one answers, within `timeout` in all.
IoStatus ConnectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout, Socket& out,
                    std::string* error = nullptr);

// A listening socket on host:port (port 0: a free port, reported in
// `boundPort`), with SO_REUSEADDR so that a restarted server gets its port
// back at once.
bool ListenTcp(const std::string& host, uint16_t port, Socket& out, uint16_t& boundPort, std::string* error);

// Waits for a connection on a listening socket. Closed once the listener is
// shut down.
IoStatus AcceptTcp(Socket& listener, Socket& out, Deadline deadline);

}  // namespace lumacord::ptpip
