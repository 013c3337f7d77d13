// The front of serve's HTTP server: the listening socket and one thread,
// the gate, that accepts connections and reads their request heads without
// ever waiting on a client. Only a whole head goes on, to a worker of its
// kind (ServeCrew.h), which serves the request and gives the connection
// back for the next one.
//
// The gate holds a client to ServeLimits: the idle and head timeouts, the
// size of a head, the connections in all and per client address, and the
// workers of each kind. What falls outside is answered at once by the gate
// itself (400, 408, 431, 503) and the connection closed. A slow or endless
// head costs the server one bounded buffer and no thread, so it never
// holds up another request, nor the server's end.
//
// Threads: Listen, Start and Stop on the thread that owns the gate; the
// classifier runs on the gate thread, the server function on the workers.
#pragma once

#include <array>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServeConnection.h"
#include "ServeCrew.h"
#include "ServeHead.h"
#include "ServeLimits.h"

namespace lumacord::cli {

class ServeGate {
 public:
  // Which workers a request goes to, from its head.
  using Classify = std::function<RequestKind(const HeadScan& head)>;
  // Serves the request whose whole head begins the connection's unread
  // bytes; `last`: the answer must close the connection. True when the
  // connection may carry another request.
  using Serve = std::function<bool(ServeConnection& connection, bool last)>;

  ServeGate(const ServeLimits& limits, Classify classify, Serve serve);
  ~ServeGate();
  ServeGate(const ServeGate&) = delete;
  ServeGate& operator=(const ServeGate&) = delete;

  // Binds and listens on host:port (port 0: any free port); false when the
  // address cannot be used.
  bool Listen(const std::string& host, int port);
  int Port() const { return m_port; }
  // Starts the workers and the gate thread.
  void Start();
  // No new connections; those waiting for a head are closed at once,
  // answers being written get the stop grace. Returns when every worker is
  // done. Idempotent.
  void Stop();
  // The server's stop, which the workers' waits watch.
  const StopSignal& Stopping() const { return m_stop; }

 private:
  using Connections = std::list<std::unique_ptr<ServeConnection>>;

  void Run();
  void AcceptAll(ServeClock::time_point now, ServeClock::time_point* pauseUntil);
  void Admit(int fd, const std::string& address, ServeClock::time_point now);
  ServeConnection* OldestWaiting(const std::string* address);
  void ReadHead(ServeConnection& connection, ServeClock::time_point now);
  // Acts on what the connection's head has so far; true while it still
  // waits for the rest.
  bool Examine(ServeConnection& connection);
  void Dispatch(ServeConnection& connection, const HeadScan& head);
  void TakeReturned(ServeClock::time_point now);
  void Expire(ServeClock::time_point now);
  // Answers with `status` and a short JSON body, and closes.
  void Refuse(ServeConnection& connection, int status, const std::string& message);
  void Close(ServeConnection& connection);
  // A worker's end of a request.
  void Return(ServeConnection& connection, bool keep);

  const ServeLimits m_limits;
  const Classify m_classify;
  const Serve m_serve;
  StopSignal m_stop;
  int m_listenFd = -1;
  int m_wakeFd = -1;  // readable while connections wait in m_returned
  int m_port = 0;
  std::array<std::unique_ptr<ServeCrew>, kRequestKinds> m_crews;
  std::thread m_thread;

  std::mutex m_lock;  // m_connections' membership, m_perAddress, m_returned, m_gateEnded
  Connections m_connections;
  std::map<std::string, unsigned> m_perAddress;
  std::vector<std::pair<ServeConnection*, bool>> m_returned;
  bool m_gateEnded = false;
};

// The answer the gate sends for a refusal: status line, JSON body
// {"ok":false,"error":message}, and "Connection: close".
std::string RefusalText(int status, const std::string& message);

}  // namespace lumacord::cli
