// One client connection of serve, the signal that the server stops, and
// the HTTP library's view of a connection while a worker serves a request
// on it.
//
// A connection belongs to the gate (ServeGate.h) while it waits for a
// request head, and to one worker while that worker serves the request;
// the gate hands it over and takes it back, so only one thread at a time
// touches it. Its socket is non-blocking; every wait on it goes through
// StopSignal::WaitFor, which a stop cuts short.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>

#include "ServeLimits.h"

namespace lumacord::cli {

using ServeClock = std::chrono::steady_clock;

struct ServeConnection {
  int fd = -1;
  std::string address;  // the client's address, as text ("127.0.0.1", "::1")
  // Bytes received and not yet taken by a request: while it waits, the
  // start of its next request head; the bytes before `consumed` are taken.
  std::string unread;
  size_t consumed = 0;
  unsigned requests = 0;  // requests served so far
  // The gate's: since when it waits for its next head, until when it may.
  ServeClock::time_point waitingSince;
  ServeClock::time_point deadline;
  bool working = false;  // a worker has it
};

// Raised once, by the thread that stops the server; read from any thread.
// From then on every wait ends by the grace's end, and after it every
// wait fails at once.
class StopSignal {
 public:
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  void Raise(std::chrono::milliseconds grace);
  bool Raised() const { return m_raised.load(); }
  // Readable once raised.
  int Fd() const { return m_fd; }
  // Waits until `fd` has one of `events` (true; also when it failed or the
  // peer hung up, which the next call on it reports) or `deadline` passes.
  bool WaitFor(int fd, short events, ServeClock::time_point deadline) const;

 private:
  ServeClock::time_point Cutoff() const;

  int m_fd = -1;
  std::atomic<bool> m_raised{false};
  std::atomic<ServeClock::rep> m_graceEnd{0};
};

// A request's connection as the HTTP library reads and writes it: first
// the bytes the gate read, then the socket. Reading (a body, the rest of a
// pipelined request) must end within the body timeout of the start;
// each write must make progress within the write timeout.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(ServeConnection& connection, const StopSignal& stop, const ServeLimits& limits);
  ~ConnectionStream() override;

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return m_connection.fd; }

 private:
  ServeConnection& m_connection;
  const StopSignal& m_stop;
  const ServeLimits& m_limits;
  const ServeClock::time_point m_readDeadline;
};

// The address of a socket's peer or its own end, as text and port.
void SocketAddress(int fd, bool peer, std::string* ip, int* port);

// poll()'s timeout for a wait until `deadline` (-1: none), rounded up.
int PollTimeout(ServeClock::time_point deadline);

}  // namespace lumacord::cli
