#include "sim/server/PtpIpServer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpNames.h"

namespace lumacord::sim {
namespace {

using ptpip::Deadline;
using ptpip::DeadlineAfter;
using ptpip::Header;
using ptpip::IoStatus;
using ptpip::PacketReader;
using ptpip::PacketType;
using ptpip::Socket;

// The largest data phase an initiator may send: far above any dataset the
// camera takes, far below what would hurt.
constexpr uint64_t kMaxDataIn = 64ull << 20;
// How long one packet may take to leave, and the rest of a packet to arrive
// once its header has.
constexpr std::chrono::milliseconds kSendLimit{10000};
constexpr std::chrono::milliseconds kPacketLimit{10000};

const char* OperationName(uint16_t code) {
  const char* name = ptp::OperationName(code);
  return name != nullptr ? name : "operation";
}

std::string Hex(uint32_t value, int digits = 4) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

std::string List(const std::vector<uint32_t>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) text += (i ? " " : "") + Hex(values[i], 1);
  return text + "]";
}

template <typename T>
IoStatus Send(Socket& socket, const T& packet) {
  const std::vector<uint8_t> bytes = ptpip::EncodePacket(packet);
  if (bytes.empty()) return IoStatus::Failed;
  return socket.SendAll(bytes.data(), bytes.size(), DeadlineAfter(kSendLimit));
}

IoStatus SendBulk(Socket& socket, PacketType type, uint32_t transactionId, const uint8_t* data, size_t size) {
  std::array<uint8_t, ptpip::kDataHeaderSize> header{};
  if (!ptpip::EncodeDataHeader(type, transactionId, size, header)) return IoStatus::Failed;
  iovec pieces[2] = {{header.data(), header.size()}, {const_cast<uint8_t*>(data), size}};
  return socket.SendAll(pieces, size > 0 ? 2 : 1, DeadlineAfter(kSendLimit));
}

// Reads a control packet: its header (waiting up to `deadline`) and its
// payload. Failed for a header whose length does not fit its type.
IoStatus ReadControl(PacketReader& reader, Header& header, ptp::ByteReader& payload, Deadline deadline) {
  IoStatus status = reader.ReadHeader(header, deadline);
  if (status != IoStatus::Ok) return status;
  if (!ptpip::PlausibleHeader(header) || header.type == static_cast<uint32_t>(PacketType::Data) ||
      header.type == static_cast<uint32_t>(PacketType::EndData)) {
    return IoStatus::Failed;
  }
  return reader.ReadPayload(header.length - ptpip::kHeaderSize, payload, DeadlineAfter(kPacketLimit));
}

ptpip::Guid GuidFor(const Camera& camera) {
  ptpip::Guid guid;
  const std::string seed = "lumacord-sim:" + camera.DeviceInfo().serialNumber;
  uint64_t a = 1469598103934665603ull, b = 1099511628211ull;  // two FNV-1a runs with different starts
  for (char c : seed) {
    a = (a ^ static_cast<uint8_t>(c)) * 1099511628211ull;
    b = (b ^ static_cast<uint8_t>(c)) * 1469598103934665603ull;
  }
  for (int i = 0; i < 8; ++i) {
    guid.bytes[i] = static_cast<uint8_t>(a >> (8 * i));
    guid.bytes[8 + i] = static_cast<uint8_t>(b >> (8 * i));
  }
  return guid;
}

// Ends the camera's PTP session without a transaction, as a camera does when
// its initiator goes away; a removed camera stays removed.
void EndCameraSession(Camera& camera) {
  if (camera.SessionOpen()) camera.SetRemoved(camera.Removed());
}

}  // namespace

struct PtpIpServer::Session {
  uint32_t number = 0;
  std::shared_ptr<Socket> command;
  ptpip::InitCommandRequest initiator;

  std::mutex eventMutex;  // one writer at a time on the event connection
  std::shared_ptr<Socket> event;  // set once attached, under eventMutex and the server's lock

  // The transaction the initiator cancelled last with a Cancel on the event
  // connection (kNoTransaction: none pending); the command thread gives the
  // transaction up when it sees it, and clears it when it has answered.
  std::atomic<uint32_t> cancelled{ptpip::kNoTransaction};

  // Read and written only on the session's command thread.
  std::thread::id commandThread;
  bool inTransaction = false;
  uint32_t currentTransaction = ptpip::kNoTransaction;
  std::optional<uint32_t> emptyDataOut;  // a zero-length data phase some initiators end with an End Data

  void Break() {
    command->Shutdown();
    std::lock_guard<std::mutex> guard(eventMutex);
    if (event) event->Shutdown();
  }
};

PtpIpServer::PtpIpServer(std::shared_ptr<Camera> camera, PtpIpServerOptions options)
    : camera_(std::move(camera)), options_(std::move(options)) {
  guid_ = options_.guid ? *options_.guid : GuidFor(*camera_);
  name_ = options_.friendlyName.empty() ? camera_->ModelString() : options_.friendlyName;
}

PtpIpServer::~PtpIpServer() { Stop(); }

void PtpIpServer::Log(const std::string& line) const {
  if (options_.log) options_.log(line);
}

bool PtpIpServer::Start(std::string* error) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (started_) return !stopping_;
  uint16_t bound = 0;
  if (!ptpip::ListenTcp(options_.host, options_.port, listener_, bound, error)) return false;
  port_ = bound;
  started_ = true;
  acceptor_ = std::thread([this] { Accept(); });
  return true;
}

uint16_t PtpIpServer::Port() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return port_;
}

std::string PtpIpServer::Address() const {
  const bool v6 = options_.host.find(':') != std::string::npos;
  return (v6 ? "[" + options_.host + "]" : options_.host) + ":" + std::to_string(Port());
}

std::vector<uint32_t> PtpIpServer::CancelsReceived() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return cancels_;
}

size_t PtpIpServer::SessionsServed() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return served_;
}

bool PtpIpServer::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return active_ == nullptr; });
}

void PtpIpServer::DropSession() {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    session = active_;
  }
  if (session) {
    Log("session " + std::to_string(session->number) + ": link dropped");
    session->Break();
  }
}

void PtpIpServer::Stop() {
  std::thread acceptor;
  std::list<Connection> connections;
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!started_ || stopping_) return;
    stopping_ = true;
    listener_.Shutdown();
    acceptor = std::move(acceptor_);
    session = active_;
    changed_.notify_all();
  }
  if (session) session->Break();
  if (acceptor.joinable()) acceptor.join();
  // No thread starts any more; those running end with their connections,
  // a connection still waiting for its Init request included.
  {
    std::lock_guard<std::mutex> guard(mutex_);
    connections.swap(connections_);
  }
  for (Connection& c : connections) c.socket->Shutdown();
  for (Connection& c : connections) c.thread.join();
  std::lock_guard<std::mutex> guard(mutex_);
  listener_.Close();
}

void PtpIpServer::Accept() {
  for (;;) {
    auto socket = std::make_shared<Socket>();
    Socket& listener = listener_;  // stays open until Stop has joined this thread
    const IoStatus status = ptpip::AcceptTcp(listener, *socket, ptpip::kNoDeadline);
    std::lock_guard<std::mutex> guard(mutex_);
    if (status != IoStatus::Ok || stopping_) return;
    connections_.remove_if([](Connection& c) {
      if (!c.done) return false;
      c.thread.join();
      return true;
    });
    connections_.emplace_back();
    Connection* connection = &connections_.back();
    connection->socket = socket;
    connection->thread = std::thread([this, socket, connection] {
      Serve(socket);
      socket->Shutdown();  // the peer sees the end now; the descriptor goes with the entry
      std::lock_guard<std::mutex> done(mutex_);
      connection->done = true;
    });
  }
}

void PtpIpServer::Serve(std::shared_ptr<Socket> socket) {
  PacketReader reader(*socket);
  Header header;
  ptp::ByteReader payload;
  const IoStatus status = ReadControl(reader, header, payload, DeadlineAfter(options_.initTimeout));
  const std::string peer = socket->PeerName();
  if (status != IoStatus::Ok) {
    Log("connection from " + peer + " ended before its Init request (" + ptpip::ToString(status) + ")");
    return;
  }
  if (header.type == static_cast<uint32_t>(PacketType::InitCommandRequest)) {
    ptpip::InitCommandRequest request;
    if (ptpip::DecodePayload(payload, request)) return ServeCommand(std::move(socket), reader, request);
  } else if (header.type == static_cast<uint32_t>(PacketType::InitEventRequest)) {
    ptpip::InitEventRequest request;
    if (ptpip::DecodePayload(payload, request)) return ServeEvents(std::move(socket), reader, request);
  }
  Log("connection from " + peer + " opened with " + ptpip::PacketTypeName(header.type) + ": closed");
  Send(*socket, ptpip::InitFail{ptpip::kInitFailUnspecified});
}

void PtpIpServer::ServeCommand(std::shared_ptr<Socket> socket, PacketReader& reader,
                               const ptpip::InitCommandRequest& request) {
  auto session = std::make_shared<Session>();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, options_.busyGrace, [&] { return active_ == nullptr || stopping_; });
    if (active_ != nullptr || stopping_) {
      lock.unlock();
      Log("initiator \"" + request.friendlyName + "\" refused: busy");
      Send(*socket, ptpip::InitFail{ptpip::kInitFailBusy});
      return;
    }
    session->number = nextConnection_++;
    session->command = socket;
    session->initiator = request;
    active_ = session;
  }
  if (camera_->Removed()) camera_->SetRemoved(false);  // plugged in again
  Log("session " + std::to_string(session->number) + ": initiator \"" + request.friendlyName + "\" " +
      request.guid.ToHex() + " from " + socket->PeerName());
  if (Send(*socket, ptpip::InitCommandAck{session->number, guid_, name_, ptpip::kProtocolVersion}) == IoStatus::Ok) {
    RunSession(session, reader);
  }
  EndCameraSession(*camera_);
  {
    std::lock_guard<std::mutex> guard(mutex_);
    active_ = nullptr;
    ++served_;
    changed_.notify_all();
  }
  // Only now does the initiator see the end: the server is free for the next one.
  session->Break();
  Log("session " + std::to_string(session->number) + ": ended");
}

void PtpIpServer::ServeEvents(std::shared_ptr<Socket> socket, PacketReader& reader,
                              const ptpip::InitEventRequest& request) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (active_ && active_->number == request.connectionNumber) {
      std::lock_guard<std::mutex> events(active_->eventMutex);
      if (!active_->event) {
        active_->event = socket;
        session = active_;
      }
    }
    changed_.notify_all();
  }
  if (!session) {
    Log("event connection for unknown connection number " + std::to_string(request.connectionNumber) + ": refused");
    Send(*socket, ptpip::InitFail{ptpip::kInitFailRejected});
    return;
  }
  {
    std::lock_guard<std::mutex> events(session->eventMutex);
    if (Send(*socket, ptpip::InitEventAck{}) != IoStatus::Ok) return session->Break();
  }
  // The initiator may probe and cancel; anything else on this connection ends the session.
  for (;;) {
    Header header;
    ptp::ByteReader payload;
    if (ReadControl(reader, header, payload, ptpip::kNoDeadline) != IoStatus::Ok) break;
    ptpip::Cancel cancel;
    if (header.type == static_cast<uint32_t>(PacketType::ProbeRequest)) {
      std::lock_guard<std::mutex> events(session->eventMutex);
      if (Send(*socket, ptpip::ProbeResponse{}) != IoStatus::Ok) break;
    } else if (header.type == static_cast<uint32_t>(PacketType::Cancel) && ptpip::DecodePayload(payload, cancel)) {
      Log("session " + std::to_string(session->number) + ": Cancel of tid " + std::to_string(cancel.transactionId) +
          " on the event connection");
      {
        std::lock_guard<std::mutex> guard(mutex_);
        cancels_.push_back(cancel.transactionId);
      }
      session->cancelled = cancel.transactionId;
    } else if (header.type != static_cast<uint32_t>(PacketType::ProbeResponse)) {
      Log("session " + std::to_string(session->number) + ": " + ptpip::PacketTypeName(header.type) +
          " on the event connection");
      break;
    }
  }
  session->Break();
}

void PtpIpServer::RunSession(const std::shared_ptr<Session>& session, PacketReader& reader) {
  session->commandThread = std::this_thread::get_id();
  {
    std::unique_lock<std::mutex> lock(mutex_);
    const bool attached = changed_.wait_for(lock, options_.initTimeout, [&] {
      std::lock_guard<std::mutex> events(session->eventMutex);
      return session->event != nullptr || stopping_;
    });
    std::lock_guard<std::mutex> events(session->eventMutex);
    if (!attached || !session->event) {
      lock.unlock();
      Log("session " + std::to_string(session->number) + ": no event connection");
      return;
    }
  }
  std::weak_ptr<Session> weak = session;
  const int listener = camera_->AddEventListener([this, weak](const ptp::Event& event) {
    if (auto s = weak.lock()) SendEvent(*s, event);
  });
  for (;;) {
    Header header;
    ptp::ByteReader payload;
    IoStatus status = reader.ReadHeader(header, ptpip::kNoDeadline);
    const auto type = static_cast<PacketType>(header.type);
    if (status == IoStatus::Ok && type == PacketType::EndData && header.length == ptpip::kDataHeaderSize &&
        session->emptyDataOut) {
      // The End Data after an empty data phase, which the phase did not wait for.
      uint32_t id = 0;
      if (reader.ReadPayload(4, payload, DeadlineAfter(kPacketLimit)) == IoStatus::Ok && payload.ReadU32(id) &&
          id == *session->emptyDataOut) {
        session->emptyDataOut.reset();
        continue;
      }
      status = IoStatus::Failed;
    } else if (status == IoStatus::Ok) {
      status = ptpip::PlausibleHeader(header) && type != PacketType::Data && type != PacketType::EndData
                   ? reader.ReadPayload(header.length - ptpip::kHeaderSize, payload, DeadlineAfter(kPacketLimit))
                   : IoStatus::Failed;
    }
    if (status != IoStatus::Ok) {
      if (status == IoStatus::Failed) Log("session " + std::to_string(session->number) + ": malformed packet");
      break;
    }
    if (type == PacketType::OperationRequest) {
      ptpip::OperationRequest request;
      if (!ptpip::DecodePayload(payload, request) || !RunTransaction(*session, reader, request)) break;
    } else if (type == PacketType::ProbeRequest) {
      if (Send(*session->command, ptpip::ProbeResponse{}) != IoStatus::Ok) break;
    } else if (type == PacketType::Cancel || type == PacketType::ProbeResponse) {
      // A late cancel of a finished transaction, or an answer to nothing: ignored.
    } else {
      Log("session " + std::to_string(session->number) + ": unexpected " + ptpip::PacketTypeName(header.type));
      break;
    }
  }
  camera_->RemoveEventListener(listener);
}

namespace {

enum class Transfer { Done, Cancelled, Broken };

// Answers what the initiator sent during a data phase to it: a Cancel of
// this transaction (on either connection), or probes.
Transfer CheckForCancel(Socket& socket, PacketReader& reader, uint32_t transactionId,
                        const std::atomic<uint32_t>& cancelled) {
  while (reader.Buffered() || socket.Readable()) {
    Header header;
    ptp::ByteReader payload;
    if (ReadControl(reader, header, payload, DeadlineAfter(kPacketLimit)) != IoStatus::Ok) return Transfer::Broken;
    const auto type = static_cast<PacketType>(header.type);
    if (type == PacketType::Cancel) {
      ptpip::Cancel cancel;
      if (ptpip::DecodePayload(payload, cancel) && cancel.transactionId == transactionId) return Transfer::Cancelled;
    } else if (type == PacketType::ProbeRequest) {
      if (Send(socket, ptpip::ProbeResponse{}) != IoStatus::Ok) return Transfer::Broken;
    } else if (type != PacketType::ProbeResponse) {
      return Transfer::Broken;
    }
  }
  return cancelled.load() == transactionId ? Transfer::Cancelled : Transfer::Done;
}

// One camera-to-host data phase on its way out, in pieces as they come:
// Start Data before the first, Data packets, End Data with the last byte of
// the announced total; the initiator's Cancel is looked for before every
// packet.
class DataPhaseSender {
 public:
  DataPhaseSender(Socket& socket, PacketReader& reader, uint32_t transactionId,
                  const std::atomic<uint32_t>& cancelled)
      : socket_(socket), reader_(reader), id_(transactionId), cancelled_(cancelled) {}

  // Announces `total` bytes (sent with the first piece).
  void Announce(uint64_t total) { total_ = total; }
  // Sends the next `size` bytes; Done, or Cancelled / Broken (the phase then
  // ends, and later calls send nothing).
  Transfer Send(const uint8_t* data, size_t size) {
    if (outcome_ != Transfer::Done) return outcome_;
    if (!started_) {
      started_ = true;
      if (::lumacord::sim::Send(socket_, ptpip::StartData{id_, total_}) != IoStatus::Ok) return outcome_ = Transfer::Broken;
    }
    for (size_t offset = 0; offset < size;) {
      if (Transfer t = CheckForCancel(socket_, reader_, id_, cancelled_); t != Transfer::Done) return outcome_ = t;
      const size_t piece = std::min(size - offset, ptpip::kDataPacketPayload);
      const bool last = sent_ + piece == total_;
      if (SendBulk(socket_, last ? PacketType::EndData : PacketType::Data, id_, data + offset, piece) !=
          IoStatus::Ok) {
        return outcome_ = Transfer::Broken;
      }
      offset += piece;
      sent_ += piece;
    }
    return Transfer::Done;
  }
  bool Started() const { return started_; }
  Transfer Outcome() const { return outcome_; }

 private:
  Socket& socket_;
  PacketReader& reader_;
  const uint32_t id_;
  const std::atomic<uint32_t>& cancelled_;
  uint64_t total_ = 0;
  uint64_t sent_ = 0;
  bool started_ = false;
  Transfer outcome_ = Transfer::Done;
};

// Sends `data` followed by `zeros` zero bytes (a fault's padding, which the
// camera does not hold) as one data phase, until the initiator cancels it.
// Once `holdAfter` bytes (if any) of `data` have gone, `hold` runs before the
// rest.
Transfer SendDataPhase(DataPhaseSender& sender, const std::vector<uint8_t>& data, uint64_t zeros,
                       std::optional<size_t> holdAfter, const std::function<void()>& hold) {
  static const std::vector<uint8_t> padding(ptpip::kDataPacketPayload);
  sender.Announce(data.size() + zeros);
  size_t first = data.size();
  if (holdAfter && *holdAfter < data.size()) first = *holdAfter;
  if (Transfer t = sender.Send(data.data(), first); t != Transfer::Done) return t;
  if (first < data.size()) {
    hold();
    if (Transfer t = sender.Send(data.data() + first, data.size() - first); t != Transfer::Done) return t;
  }
  for (uint64_t left = zeros; left > 0;) {
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(left, padding.size()));
    if (Transfer t = sender.Send(padding.data(), piece); t != Transfer::Done) return t;
    left -= piece;
  }
  return Transfer::Done;
}

// Receives the initiator's data phase into `data`. Done (possibly short of
// the total: `complete` false), Cancelled or Broken.
Transfer ReceiveDataPhase(Socket& socket, PacketReader& reader, uint32_t transactionId, std::vector<uint8_t>& data,
                          bool& complete, bool& empty) {
  Header header;
  ptp::ByteReader payload;
  ptpip::StartData start;
  if (ReadControl(reader, header, payload, DeadlineAfter(kPacketLimit)) != IoStatus::Ok ||
      header.type != static_cast<uint32_t>(PacketType::StartData) || !ptpip::DecodePayload(payload, start) ||
      start.transactionId != transactionId || start.totalLength > kMaxDataIn) {
    return Transfer::Broken;
  }
  complete = true;
  empty = start.totalLength == 0;
  if (empty) return Transfer::Done;  // some initiators send nothing more for an empty phase
  data.reserve(static_cast<size_t>(start.totalLength));
  for (;;) {
    if (reader.ReadHeader(header, DeadlineAfter(kPacketLimit)) != IoStatus::Ok || !ptpip::PlausibleHeader(header)) {
      return Transfer::Broken;
    }
    const auto type = static_cast<PacketType>(header.type);
    if (type == PacketType::Data || type == PacketType::EndData) {
      ptp::ByteReader idReader;
      uint32_t id = 0;
      if (header.length < ptpip::kDataHeaderSize ||
          reader.ReadPayload(4, idReader, DeadlineAfter(kPacketLimit)) != IoStatus::Ok || !idReader.ReadU32(id) ||
          id != transactionId) {
        return Transfer::Broken;
      }
      const uint64_t bytes = header.length - ptpip::kDataHeaderSize;
      if (bytes > start.totalLength - data.size()) return Transfer::Broken;
      if (reader.ConsumeBulk(
              bytes, [&](const uint8_t* piece, size_t size) { data.insert(data.end(), piece, piece + size); },
              DeadlineAfter(kPacketLimit)) != IoStatus::Ok) {
        return Transfer::Broken;
      }
      if (type == PacketType::EndData) {
        complete = data.size() == start.totalLength;
        return Transfer::Done;
      }
      continue;
    }
    if (reader.ReadPayload(header.length - ptpip::kHeaderSize, payload, DeadlineAfter(kPacketLimit)) !=
        IoStatus::Ok) {
      return Transfer::Broken;
    }
    ptpip::Cancel cancel;
    if (type == PacketType::Cancel && ptpip::DecodePayload(payload, cancel) && cancel.transactionId == transactionId) {
      return Transfer::Cancelled;
    }
    if (type == PacketType::ProbeRequest) {
      if (Send(socket, ptpip::ProbeResponse{}) != IoStatus::Ok) return Transfer::Broken;
    } else if (type != PacketType::ProbeResponse) {
      return Transfer::Broken;
    }
  }
}

}  // namespace

bool PtpIpServer::RunTransaction(Session& session, PacketReader& reader, const ptpip::OperationRequest& request) {
  Socket& socket = *session.command;
  const uint32_t id = request.transactionId;
  const std::string prefix = "session " + std::to_string(session.number) + ": ";
  session.emptyDataOut.reset();  // its End Data, if any, came before this request

  std::vector<uint8_t> dataIn;
  bool complete = true, empty = false;
  Transfer received = Transfer::Done;
  if (request.dataPhase == ptpip::kDataOut) {
    received = ReceiveDataPhase(socket, reader, id, dataIn, complete, empty);
    if (received == Transfer::Broken) {
      Log(prefix + "broken data phase of " + OperationName(request.code) + " tid " + std::to_string(id));
      return false;
    }
  }
  const ptp::DataPhase phase =
      request.dataPhase == ptpip::kDataOut ? ptp::DataPhase::HostToDevice : ptp::DataPhase::DeviceToHost;
  std::vector<uint8_t> dataOut;
  DataPlacement placement;
  DataPhaseSender sender(socket, reader, id, session.cancelled);
  ptp::Response response;
  Outcome outcome = Outcome::Responded;
  if (received == Transfer::Cancelled || !complete) {
    response.code = received == Transfer::Cancelled ? ptp::rc::TransactionCancelled : ptp::rc::IncompleteTransfer;
  } else {
    session.currentTransaction = id;
    session.inTransaction = true;
    // Every data phase is taken; a fault's padding is sent as it goes. A
    // Cancel that comes while the camera holds the transaction back ends it.
    DataLink link;
    link.cancelled = [&session, id] { return session.cancelled.load() == id; };
    // An object's content goes out as the camera produces it.
    if (phase == ptp::DataPhase::DeviceToHost) {
      link.announce = [&sender](uint64_t total) {
        sender.Announce(total);
        return true;
      };
      link.stream = [&sender](const uint8_t* piece, size_t size) {
        return sender.Send(piece, size) == Transfer::Done;
      };
    }
    outcome = camera_->Transact({request.code, request.params}, phase, dataIn.data(), dataIn.size(), dataOut, link,
                                placement, response);
    session.inTransaction = false;
  }
  if (empty) session.emptyDataOut = id;

  std::string line = prefix + Hex(request.code) + " " + OperationName(request.code) + " tid " + std::to_string(id) +
                     " " + List(request.params);
  if (request.dataPhase == ptpip::kDataOut) line += ", " + std::to_string(dataIn.size()) + " bytes in";
  if (outcome != Outcome::Responded) {
    Log(line + " -> " + ToString(outcome) + ": link closed");
    if (outcome == Outcome::RemovedDuringData && !dataOut.empty()) {
      // The camera goes while its data is on the way: what it sent, then nothing.
      if (Send(socket, ptpip::StartData{id, dataOut.size() + 1}) == IoStatus::Ok) {
        SendBulk(socket, PacketType::Data, id, dataOut.data(), dataOut.size());
      }
    }
    return false;
  }
  Transfer sent = Transfer::Done;
  const uint64_t dataOutSize = placement.streamed != 0 ? placement.streamed : dataOut.size() + placement.zeros;
  if (sender.Started()) {
    sent = sender.Outcome();
  } else if (dataOutSize > 0 && phase == ptp::DataPhase::DeviceToHost) {
    sent = SendDataPhase(sender, dataOut, placement.zeros, placement.holdAfter,
                         [&] { camera_->HoldData([&session, id] { return session.cancelled.load() == id; }); });
  }
  if (sent == Transfer::Broken) {
    Log(line + " -> data phase broken");
    return false;
  }
  if (sent == Transfer::Cancelled) {
    response.code = ptp::rc::TransactionCancelled;
    response.params.clear();
  }
  if (response.params.size() > ptpip::kMaxOperationParams) response.params.resize(ptpip::kMaxOperationParams);
  Log(line + " -> " + Hex(response.code) + " " + List(response.params) +
      (dataOutSize == 0 ? "" : ", " + std::to_string(dataOutSize) + " bytes out") +
      (sent == Transfer::Cancelled ? " (cancelled)" : ""));
  uint32_t answered = id;  // a Cancel of this transaction is done with
  session.cancelled.compare_exchange_strong(answered, ptpip::kNoTransaction);
  return Send(socket, ptpip::OperationResponse{response.code, id, response.params}) == IoStatus::Ok;
}

void PtpIpServer::SendEvent(Session& session, const ptp::Event& event) {
  ptpip::EventPacket packet{event.code, ptpip::kNoTransaction, event.params};
  if (std::this_thread::get_id() == session.commandThread && session.inTransaction) {
    packet.transactionId = session.currentTransaction;
  }
  if (packet.params.size() > ptpip::kMaxEventParams) packet.params.resize(ptpip::kMaxEventParams);
  Log("session " + std::to_string(session.number) + ": event " + Hex(event.code) + " tid " +
      (packet.transactionId == ptpip::kNoTransaction ? std::string("none") : std::to_string(packet.transactionId)) +
      " " + List(packet.params));
  bool failed;
  {
    std::lock_guard<std::mutex> guard(session.eventMutex);
    failed = !session.event || Send(*session.event, packet) != IoStatus::Ok;
  }
  if (failed) session.Break();
}

}  // namespace lumacord::sim
