// Serves one simulated camera as a PTP/IP responder on a TCP address.
//
// The server takes one initiator at a time, connection after connection: an
// Init Command Request opens a session (Init Command Ack with a connection
// number), the Init Event Request carrying that number attaches the event
// connection, and the session then runs the initiator's transactions against
// the camera until either connection ends. A Cancel for the transaction in
// progress (on the event connection, or on the command connection during a
// data phase to the initiator) ends its data phase, and the transaction is
// answered Transaction Cancelled. A second initiator that arrives
// during a session waits up to `busyGrace` for it to end and is then
// answered Init Fail (busy). Camera events go out on the event connection;
// those raised by a transaction carry its transaction ID.
//
// What the camera's faults look like on the link: a transport failure
// closes both connections without a response; a removal during the data
// phase sends the bytes delivered so far (announced as one byte more) and
// then closes both; an oversized dataset's padding is sent as it goes, never
// held. A camera removed that way is plugged in again by the next
// session.
//
// Threads: every member may be called from any thread. The server runs an
// accepting thread and one thread per connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/Camera.h"
#include "transport/ptpip/PacketReader.h"
#include "transport/ptpip/PtpIpPacket.h"
#include "transport/ptpip/Socket.h"

namespace lumacord::sim {

struct PtpIpServerOptions {
  std::string host = "127.0.0.1";
  uint16_t port = ptpip::kDefaultPort;  // 0: any free port (see PtpIpServer::Port)
  std::string friendlyName;             // the name in the Init Command Ack; empty: the camera's model
  std::optional<ptpip::Guid> guid;      // empty: one made from the camera's serial number
  std::chrono::milliseconds busyGrace{2000};
  // How long a new connection may take to send its Init request, and a
  // session to get its event connection.
  std::chrono::milliseconds initTimeout{5000};
  // Called with one line for every connection and every operation served.
  std::function<void(const std::string&)> log;
};

class PtpIpServer {
 public:
  PtpIpServer(std::shared_ptr<Camera> camera, PtpIpServerOptions options = {});
  // Stop()s.
  ~PtpIpServer();
  PtpIpServer(const PtpIpServer&) = delete;
  PtpIpServer& operator=(const PtpIpServer&) = delete;

  // Binds and starts accepting. False (with a reason) when the address
  // cannot be bound.
  bool Start(std::string* error = nullptr);
  // The bound port (after Start).
  uint16_t Port() const;
  // "host:port" as bound.
  std::string Address() const;
  // Breaks the link of the session in progress, as a camera that goes away
  // does: both connections close at once.
  void DropSession();
  // Ends the session in progress, stops accepting and waits for every thread.
  // Idempotent.
  void Stop();
  // Sessions that have ended so far.
  size_t SessionsServed() const;
  // The transaction IDs of the Cancel packets initiators sent on their event
  // connections, in the order they came (each one is well-formed: a Cancel
  // of any other shape ends its session).
  std::vector<uint32_t> CancelsReceived() const;
  // Waits until no session is in progress.
  bool WaitIdle(std::chrono::milliseconds timeout);

  struct Session;

 private:
  void Accept();
  void Serve(std::shared_ptr<ptpip::Socket> socket);
  void ServeCommand(std::shared_ptr<ptpip::Socket> socket, ptpip::PacketReader& reader,
                    const ptpip::InitCommandRequest& request);
  void ServeEvents(std::shared_ptr<ptpip::Socket> socket, ptpip::PacketReader& reader,
                   const ptpip::InitEventRequest& request);
  void RunSession(const std::shared_ptr<Session>& session, ptpip::PacketReader& reader);
  // One transaction; false when the session must end.
  bool RunTransaction(Session& session, ptpip::PacketReader& reader, const ptpip::OperationRequest& request);
  void SendEvent(Session& session, const ptp::Event& event);
  void Log(const std::string& line) const;

  const std::shared_ptr<Camera> camera_;
  const PtpIpServerOptions options_;
  ptpip::Guid guid_;
  std::string name_;

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  ptpip::Socket listener_;
  uint16_t port_ = 0;
  bool started_ = false;
  bool stopping_ = false;
  std::thread acceptor_;
  struct Connection {
    std::shared_ptr<ptpip::Socket> socket;
    std::thread thread;
    bool done = false;
  };
  std::list<Connection> connections_;
  std::shared_ptr<Session> active_;
  uint32_t nextConnection_ = 1;
  size_t served_ = 0;
  std::vector<uint32_t> cancels_;
};

}  // namespace lumacord::sim
