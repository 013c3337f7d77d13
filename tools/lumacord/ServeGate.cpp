#include "ServeGate.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "Console.h"

namespace lumacord::cli {
namespace {

constexpr int kListenBacklog = 128;
// Connections taken from the listening socket in one round of the gate.
constexpr int kAcceptsPerRound = 64;
// Out of descriptors or memory: the listening socket is left alone this long.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

const char* ReasonPhrase(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

std::string Seconds(std::chrono::milliseconds duration) {
  const long long tenths = (duration.count() + 50) / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

}  // namespace

std::string RefusalText(int status, const std::string& message) {
  const std::string body = Json{{"ok", false}, {"error", message}}.dump();
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
                     "\r\nContent-Type: application/json\r\nCache-Control: no-store\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n";
  if (status == 503) text += "Retry-After: 1\r\n";
  return text + "\r\n" + body;
}

ServeGate::ServeGate(const ServeLimits& limits, Classify classify, Serve serve)
    : m_limits(limits), m_classify(std::move(classify)), m_serve(std::move(serve)),
      m_wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (m_wakeFd < 0) throw std::runtime_error("no event descriptor for the server's connections");
}

ServeGate::~ServeGate() {
  Stop();
  close(m_wakeFd);
}

bool ServeGate::Listen(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  for (const addrinfo* a = found; a != nullptr && m_listenFd < 0; a = a->ai_next) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    // Only SO_REUSEADDR: a second server on a port in use must fail to bind.
    const int yes = 1, no = 0;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
    if (bind(fd, a->ai_addr, a->ai_addrlen) == 0 && listen(fd, kListenBacklog) == 0) {
      m_listenFd = fd;
    } else {
      close(fd);
    }
  }
  freeaddrinfo(found);
  if (m_listenFd < 0) return false;
  std::string ip;
  SocketAddress(m_listenFd, false, &ip, &m_port);
  return true;
}

void ServeGate::Start() {
  for (size_t kind = 0; kind < kRequestKinds; ++kind) {
    m_crews[kind] = std::make_unique<ServeCrew>(m_limits.workers[kind]);
  }
  m_thread = std::thread([this] { Run(); });
}

void ServeGate::Stop() {
  m_stop.Raise(m_limits.stopGrace);
  if (m_thread.joinable()) m_thread.join();
  // Each request's job ends within the grace and closes its connection.
  for (auto& crew : m_crews) {
    if (crew) crew->Stop();
  }
  if (m_listenFd >= 0) {
    close(m_listenFd);
    m_listenFd = -1;
  }
}

void ServeGate::Run() {
  std::vector<pollfd> fds;
  std::vector<ServeConnection*> polled;
  ServeClock::time_point pauseUntil{};
  while (!m_stop.Raised()) {
    ServeClock::time_point now = ServeClock::now();
    TakeReturned(now);
    const bool accepting = now >= pauseUntil;
    ServeClock::time_point next = accepting ? ServeClock::time_point::max() : pauseUntil;
    fds.assign({{m_wakeFd, POLLIN, 0}, {m_stop.Fd(), POLLIN, 0}, {accepting ? m_listenFd : -1, POLLIN, 0}});
    polled.clear();
    for (const auto& connection : m_connections) {
      if (connection->working) continue;
      fds.push_back({connection->fd, POLLIN, 0});
      polled.push_back(connection.get());
      next = std::min(next, connection->deadline);
    }
    if (poll(fds.data(), fds.size(), PollTimeout(next)) < 0) continue;  // EINTR, or try again
    if (fds[0].revents != 0) {
      uint64_t count = 0;
      (void)!read(m_wakeFd, &count, sizeof count);
    }
    now = ServeClock::now();
    // Reads first: taking in new connections may close waiting ones, and
    // bytes that came in time count even when the gate is late to read them.
    for (size_t i = 0; i < polled.size(); ++i) {
      if (fds[3 + i].revents != 0) ReadHead(*polled[i], now);
    }
    if (fds[2].revents != 0) AcceptAll(now, &pauseUntil);
    Expire(ServeClock::now());
  }

  // Stopping: nothing new, and nobody waits for a head any longer.
  close(m_listenFd);
  m_listenFd = -1;
  std::vector<std::pair<ServeConnection*, bool>> returned;
  std::vector<ServeConnection*> waiting;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    m_gateEnded = true;
    returned.swap(m_returned);
    for (const auto& connection : m_connections) {
      if (!connection->working) waiting.push_back(connection.get());
    }
  }
  for (const auto& [connection, keep] : returned) Close(*connection);
  for (ServeConnection* connection : waiting) Close(*connection);
}

void ServeGate::AcceptAll(ServeClock::time_point now, ServeClock::time_point* pauseUntil) {
  for (int i = 0; i < kAcceptsPerRound; ++i) {
    const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) *pauseUntil = now + kAcceptPause;
      return;
    }
    std::string address;
    int port = 0;
    SocketAddress(fd, true, &address, &port);
    Admit(fd, address, now);
  }
}

void ServeGate::Admit(int fd, const std::string& address, ServeClock::time_point now) {
  const auto count = m_perAddress.find(address);
  const bool addressFull = count != m_perAddress.end() && count->second >= m_limits.maxConnectionsPerAddress;
  const bool serverFull = m_connections.size() >= m_limits.maxConnections;
  if (addressFull || serverFull) {
    ServeConnection* oldest = OldestWaiting(addressFull ? &address : nullptr);
    if (oldest == nullptr) {
      const std::string text =
          RefusalText(503, addressFull ? "too many connections from this address" : "too many connections");
      (void)!send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      close(fd);
      return;
    }
    // Room for the newcomer: the connection that waited longest for its
    // head goes (a slow one, or one idle between requests).
    if (oldest->unread.empty()) {
      Close(*oldest);
    } else {
      Refuse(*oldest, 503, "too many connections; this one took too long to send its request");
    }
  }
  const int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  auto connection = std::make_unique<ServeConnection>();
  connection->fd = fd;
  connection->address = address;
  connection->waitingSince = now;
  connection->deadline = now + m_limits.idleTimeout;
  std::lock_guard<std::mutex> guard(m_lock);
  m_connections.push_back(std::move(connection));
  ++m_perAddress[address];
}

ServeConnection* ServeGate::OldestWaiting(const std::string* address) {
  ServeConnection* oldest = nullptr;
  for (const auto& connection : m_connections) {
    if (connection->working || (address != nullptr && connection->address != *address)) continue;
    if (oldest == nullptr || connection->waitingSince < oldest->waitingSince) oldest = connection.get();
  }
  return oldest;
}

void ServeGate::ReadHead(ServeConnection& connection, ServeClock::time_point now) {
  char buffer[4096];
  bool ended = false;
  // Never more than one byte past the bound: enough to tell it was passed.
  while (connection.unread.size() <= m_limits.maxHeadBytes) {
    const size_t room = m_limits.maxHeadBytes + 1 - connection.unread.size();
    const ssize_t n = recv(connection.fd, buffer, std::min(room, sizeof buffer), 0);
    if (n == 0) {
      ended = true;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return Close(connection);
    }
    // The first byte of a head starts its time.
    if (connection.unread.empty()) connection.deadline = now + m_limits.headTimeout;
    connection.unread.append(buffer, static_cast<size_t>(n));
  }
  if (Examine(connection) && ended) Close(connection);
}

bool ServeGate::Examine(ServeConnection& connection) {
  const HeadScan head = ScanHead(connection.unread, m_limits.maxHeadBytes, m_limits.maxHeadLines);
  switch (head.result) {
    case HeadScan::kIncomplete:
      return true;
    case HeadScan::kTooLarge:
      Refuse(connection, 431,
             "the request head is too large (at most " + std::to_string(m_limits.maxHeadBytes) + " bytes in " +
                 std::to_string(m_limits.maxHeadLines) + " lines)");
      return false;
    case HeadScan::kMalformed:
      Refuse(connection, 400, "not an HTTP/1.1 request");
      return false;
    case HeadScan::kComplete:
      Dispatch(connection, head);
      return false;
  }
  return false;
}

void ServeGate::Dispatch(ServeConnection& connection, const HeadScan& head) {
  ServeCrew& crew = *m_crews[static_cast<size_t>(m_classify(head))];
  const bool last = ++connection.requests >= m_limits.maxRequestsPerConnection;
  connection.working = true;
  ServeConnection* served = &connection;
  auto keep = std::make_shared<bool>(false);
  const bool taken = crew.TryRun([this, served, last, keep] { *keep = m_serve(*served, last) && !last; },
                                 [this, served, keep] { Return(*served, *keep); });
  if (!taken) {
    connection.working = false;
    Refuse(connection, 503, "the server is busy; try again in a moment");
  }
}

void ServeGate::TakeReturned(ServeClock::time_point now) {
  std::vector<std::pair<ServeConnection*, bool>> returned;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    returned.swap(m_returned);
  }
  for (const auto& [connection, keep] : returned) {
    connection->working = false;
    if (!keep) {
      Close(*connection);
      continue;
    }
    connection->unread.erase(0, connection->consumed);
    connection->consumed = 0;
    connection->waitingSince = now;
    connection->deadline = now + (connection->unread.empty() ? m_limits.idleTimeout : m_limits.headTimeout);
    // The next request may be in already.
    if (!connection->unread.empty()) Examine(*connection);
  }
}

void ServeGate::Expire(ServeClock::time_point now) {
  for (auto it = m_connections.begin(); it != m_connections.end();) {
    ServeConnection& connection = **it++;
    if (connection.working || connection.deadline > now) continue;
    if (connection.unread.empty()) {
      Close(connection);
    } else {
      Refuse(connection, 408, "the request did not arrive within " + Seconds(m_limits.headTimeout));
    }
  }
}

void ServeGate::Refuse(ServeConnection& connection, int status, const std::string& message) {
  const std::string text = RefusalText(status, message);
  (void)!send(connection.fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  Close(connection);
}

void ServeGate::Close(ServeConnection& connection) {
  // Out of the counts before the client can see the end.
  std::unique_ptr<ServeConnection> closed;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto count = m_perAddress.find(connection.address);
    if (count != m_perAddress.end() && --count->second == 0) m_perAddress.erase(count);
    const auto at = std::find_if(m_connections.begin(), m_connections.end(),
                                 [&](const std::unique_ptr<ServeConnection>& c) { return c.get() == &connection; });
    if (at != m_connections.end()) {
      closed = std::move(*at);
      m_connections.erase(at);
    }
  }
  close(connection.fd);
}

void ServeGate::Return(ServeConnection& connection, bool keep) {
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_gateEnded) {
      m_returned.emplace_back(&connection, keep);
      const uint64_t one = 1;
      (void)!write(m_wakeFd, &one, sizeof one);
      return;
    }
  }
  // The gate has ended: nobody takes it back.
  Close(connection);
}

}  // namespace lumacord::cli
