#include "ServeConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace lumacord::cli {
namespace {

// Read ahead when the gate's bytes are used up: enough for a small body.
constexpr size_t kReadAhead = 4096;

}  // namespace

StopSignal::StopSignal() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (m_fd < 0) throw std::runtime_error("no event descriptor for stopping the server");
}

StopSignal::~StopSignal() { close(m_fd); }

void StopSignal::Raise(std::chrono::milliseconds grace) {
  if (m_raised.load()) return;
  m_graceEnd = (ServeClock::now() + grace).time_since_epoch().count();
  m_raised = true;
  const uint64_t one = 1;
  (void)!::write(m_fd, &one, sizeof one);
}

ServeClock::time_point StopSignal::Cutoff() const {
  if (!m_raised.load()) return ServeClock::time_point::max();
  return ServeClock::time_point(ServeClock::duration(m_graceEnd.load()));
}

bool StopSignal::WaitFor(int fd, short events, ServeClock::time_point deadline) const {
  for (;;) {
    const bool raised = m_raised.load();
    const ServeClock::time_point until = std::min(deadline, Cutoff());
    if (ServeClock::now() >= until) return false;
    pollfd fds[2] = {{fd, events, 0}, {m_fd, POLLIN, 0}};
    // Once raised, the signal stays readable: only the cut-off counts then.
    const int ready = poll(fds, raised ? 1 : 2, PollTimeout(until));
    if (ready < 0 && errno != EINTR) return false;
    if (fds[0].revents != 0) return true;
  }
}

ConnectionStream::ConnectionStream(ServeConnection& connection, const StopSignal& stop, const ServeLimits& limits)
    : m_connection(connection), m_stop(stop), m_limits(limits),
      m_readDeadline(ServeClock::now() + limits.bodyTimeout) {}

ConnectionStream::~ConnectionStream() = default;

bool ConnectionStream::is_readable() const {
  return m_connection.consumed < m_connection.unread.size() ||
         m_stop.WaitFor(m_connection.fd, POLLIN, m_readDeadline);
}

bool ConnectionStream::is_writable() const {
  if (!m_stop.WaitFor(m_connection.fd, POLLOUT, ServeClock::now() + m_limits.writeTimeout)) return false;
  // A peer that closed its end is gone: nothing more is written to it.
  pollfd fd{m_connection.fd, POLLIN, 0};
  if (poll(&fd, 1, 0) <= 0) return true;
  if ((fd.revents & (POLLERR | POLLHUP)) != 0) return false;
  char byte;
  return recv(m_connection.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  ServeConnection& c = m_connection;
  if (c.consumed == c.unread.size()) {
    c.unread.clear();
    c.consumed = 0;
    char buffer[kReadAhead];
    for (;;) {
      const ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        c.unread.assign(buffer, static_cast<size_t>(n));
        break;
      }
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      if (!m_stop.WaitFor(c.fd, POLLIN, m_readDeadline)) return -1;
    }
  }
  const size_t n = std::min(size, c.unread.size() - c.consumed);
  std::memcpy(ptr, c.unread.data() + c.consumed, n);
  c.consumed += n;
  return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(m_connection.fd, ptr + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) ||
        !m_stop.WaitFor(m_connection.fd, POLLOUT, ServeClock::now() + m_limits.writeTimeout)) {
      return -1;
    }
  }
  return static_cast<ssize_t>(sent);
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  SocketAddress(m_connection.fd, true, &ip, &port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  SocketAddress(m_connection.fd, false, &ip, &port);
}

int PollTimeout(ServeClock::time_point deadline) {
  if (deadline == ServeClock::time_point::max()) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ServeClock::now());
  return static_cast<int>(std::clamp<long long>(left.count() + 1, 0, 60 * 60 * 1000));
}

void SocketAddress(int fd, bool peer, std::string* ip, int* port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  auto* generic = reinterpret_cast<sockaddr*>(&address);
  ip->clear();
  *port = 0;
  if ((peer ? getpeername(fd, generic, &length) : getsockname(fd, generic, &length)) != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    *port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    *port = ntohs(v6->sin6_port);
  }
  *ip = text;
}

}  // namespace lumacord::cli
