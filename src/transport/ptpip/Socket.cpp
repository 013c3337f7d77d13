#include "transport/ptpip/Socket.h"

#include <arpa/inet.h>
#include <limits.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace lumacord::ptpip {
namespace {

void Configure(int fd) {
  int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Milliseconds poll() may wait before `deadline` (-1: without limit).
int PollTimeout(Deadline deadline) {
  if (deadline == kNoDeadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  if (left <= 0) return 0;
  return static_cast<int>(std::min<long long>(left + 1, 1 << 30));  // +1: never wake just before the deadline
}

IoStatus FromErrno(int error) {
  switch (error) {
    case ECONNRESET:
    case EPIPE:
    case ENOTCONN:
    case ESHUTDOWN:
    case ECONNABORTED:
      return IoStatus::Closed;
    default:
      return IoStatus::Failed;
  }
}

std::string Numeric(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST] = "", port[NI_MAXSERV] = "";
  if (getnameinfo(address, length, host, sizeof host, port, sizeof port, NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  if (address->sa_family == AF_INET6) return std::string("[") + host + "]:" + port;
  return std::string(host) + ":" + port;
}

// The addresses of host:port (host empty and `passive`: every local address).
// Null with a message when the name does not resolve; freed by freeaddrinfo.
addrinfo* Resolve(const std::string& host, uint16_t port, bool passive, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0);
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.empty() && passive ? nullptr : host.c_str(), service.c_str(), &hints, &found);
  if (rc != 0) {
    if (error) *error = "cannot resolve " + host + ": " + gai_strerror(rc);
    return nullptr;
  }
  return found;
}

// A socket for one resolved address; invalid (with the reason) when none can be made.
Socket SocketFor(const addrinfo& address, std::string& reason) {
  Socket socket(::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol));
  if (!socket.Valid()) reason = std::strerror(errno);
  return socket;
}

}  // namespace

const char* ToString(IoStatus status) {
  switch (status) {
    case IoStatus::Ok: return "ok";
    case IoStatus::Closed: return "connection closed";
    case IoStatus::TimedOut: return "timed out";
    case IoStatus::Failed: return "failed";
  }
  return "?";
}

Socket::Socket(Socket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), wakeFd_(std::exchange(other.wakeFd_, -1)), limit_(other.limit_.load()) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    wakeFd_ = std::exchange(other.wakeFd_, -1);
    limit_ = other.limit_.load();
  }
  return *this;
}

void Socket::Close() {
  if (fd_ >= 0) ::close(fd_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  fd_ = wakeFd_ = -1;
}

bool Socket::AllowWaitLimit() {
  if (wakeFd_ < 0) wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  return wakeFd_ >= 0;
}

void Socket::LimitWaits(Deadline limit) {
  limit_ = limit.time_since_epoch().count();
  if (wakeFd_ >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  }
}

void Socket::Shutdown() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

void Socket::ShutdownSend() {
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

IoStatus Socket::Wait(short events, Deadline deadline) {
  for (;;) {
    const Deadline until = std::min(deadline, Deadline(Deadline::duration(limit_.load())));
    pollfd entries[2] = {{fd_, events, 0}, {wakeFd_, POLLIN, 0}};
    const int n = ::poll(entries, wakeFd_ >= 0 ? 2 : 1, PollTimeout(until));
    if (n > 0) {
      if (entries[0].revents != 0) return IoStatus::Ok;  // errors and hang-ups show in the call that follows
      uint64_t signals = 0;  // the limit changed: look at it again
      [[maybe_unused]] const ssize_t read = ::read(wakeFd_, &signals, sizeof signals);
      continue;
    }
    if (n == 0) {
      if (SteadyClock::now() >= until) return IoStatus::TimedOut;
      continue;
    }
    if (errno != EINTR) return IoStatus::Failed;
  }
}

IoStatus Socket::SendAll(const iovec* pieces, size_t count, Deadline deadline) {
  if (fd_ < 0) return IoStatus::Closed;
  std::vector<iovec> rest(pieces, pieces + count);
  size_t first = 0;
  while (first < rest.size()) {
    if (rest[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr message{};
    message.msg_iov = rest.data() + first;
    message.msg_iovlen = std::min<size_t>(rest.size() - first, IOV_MAX);
    const ssize_t sent = ::sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return FromErrno(errno);
      if (IoStatus s = Wait(POLLOUT, deadline); s != IoStatus::Ok) return s;
      continue;
    }
    auto left = static_cast<size_t>(sent);
    while (left > 0 && first < rest.size()) {
      const size_t take = std::min(left, rest[first].iov_len);
      rest[first].iov_base = static_cast<uint8_t*>(rest[first].iov_base) + take;
      rest[first].iov_len -= take;
      left -= take;
      if (rest[first].iov_len == 0) ++first;
    }
  }
  return IoStatus::Ok;
}

IoStatus Socket::SendAll(const void* data, size_t size, Deadline deadline) {
  iovec piece{const_cast<void*>(data), size};
  return SendAll(&piece, 1, deadline);
}

IoStatus Socket::ReceiveSome(void* buffer, size_t capacity, size_t& received, Deadline deadline) {
  received = 0;
  if (fd_ < 0) return IoStatus::Closed;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, capacity, MSG_DONTWAIT);
    if (n > 0) {
      received = static_cast<size_t>(n);
      return IoStatus::Ok;
    }
    if (n == 0) return IoStatus::Closed;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return FromErrno(errno);
    if (IoStatus s = Wait(POLLIN, deadline); s != IoStatus::Ok) return s;
  }
}

IoStatus Socket::WaitReadable(Deadline deadline) {
  if (fd_ < 0) return IoStatus::Closed;
  return Wait(POLLIN, deadline);
}

bool Socket::Readable() {
  if (fd_ < 0) return false;
  pollfd entry{fd_, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0;
}

std::string Socket::PeerName() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (fd_ < 0 || getpeername(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return "?";
  return Numeric(reinterpret_cast<sockaddr*>(&address), length);
}

IoStatus ConnectTcp(const std::string& host, uint16_t port, std::chrono::milliseconds timeout, Socket& out,
                    std::string* error) {
  const Deadline deadline = DeadlineAfter(timeout);
  addrinfo* found = Resolve(host, port, false, error);
  if (found == nullptr) return IoStatus::Failed;
  IoStatus status = IoStatus::Failed;
  std::string reason = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Socket socket = SocketFor(*a, reason);
    if (!socket.Valid()) continue;
    Configure(socket.Fd());
    int rc = ::connect(socket.Fd(), a->ai_addr, a->ai_addrlen);
    if (rc != 0 && errno == EINPROGRESS) {
      pollfd entry{socket.Fd(), POLLOUT, 0};
      int n;
      do {
        n = ::poll(&entry, 1, PollTimeout(deadline));
      } while (n < 0 && errno == EINTR);
      if (n == 0) {
        status = IoStatus::TimedOut;
        reason = "connection timed out";
        break;  // the time limit covers every address
      }
      int soError = 0;
      socklen_t len = sizeof soError;
      getsockopt(socket.Fd(), SOL_SOCKET, SO_ERROR, &soError, &len);
      rc = soError == 0 ? 0 : -1;
      errno = soError;
    }
    if (rc == 0) {
      out = std::move(socket);
      freeaddrinfo(found);
      return IoStatus::Ok;
    }
    status = IoStatus::Failed;
    reason = std::strerror(errno);
  }
  freeaddrinfo(found);
  if (error) *error = "cannot connect to " + host + ":" + std::to_string(port) + ": " + reason;
  return status;
}

bool ListenTcp(const std::string& host, uint16_t port, Socket& out, uint16_t& boundPort, std::string* error) {
  addrinfo* found = Resolve(host, port, true, error);
  if (found == nullptr) return false;
  std::string reason = "no address";
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    Socket socket = SocketFor(*a, reason);
    if (!socket.Valid()) continue;
    int on = 1;
    setsockopt(socket.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(socket.Fd(), a->ai_addr, a->ai_addrlen) != 0 || ::listen(socket.Fd(), 16) != 0) {
      reason = std::strerror(errno);
      continue;
    }
    fcntl(socket.Fd(), F_SETFL, fcntl(socket.Fd(), F_GETFL) | O_NONBLOCK);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    getsockname(socket.Fd(), reinterpret_cast<sockaddr*>(&bound), &length);
    boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    out = std::move(socket);
    freeaddrinfo(found);
    return true;
  }
  freeaddrinfo(found);
  if (error) *error = "cannot listen on " + host + ":" + std::to_string(port) + ": " + reason;
  return false;
}

IoStatus AcceptTcp(Socket& listener, Socket& out, Deadline deadline) {
  for (;;) {
    const int fd = ::accept4(listener.Fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      Configure(fd);
      out = Socket(fd);
      return IoStatus::Ok;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EINVAL || errno == EBADF) return IoStatus::Closed;  // shut down
    if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::Failed;
    if (IoStatus s = listener.WaitReadable(deadline); s != IoStatus::Ok) return s;
  }
}

}  // namespace lumacord::ptpip
