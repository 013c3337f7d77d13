#include "transport/ptpip/Initiator.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "transport/ptp/PtpCodes.h"
#include "transport/ptpip/PacketReader.h"
#include "transport/ptpip/Socket.h"

namespace lumacord::ptpip {
namespace {

// How long Close waits for the responder to close its ends after ours.
constexpr std::chrono::milliseconds kCloseLinger{1000};
// The longest CloseSession may take while closing.
constexpr std::chrono::milliseconds kCloseSessionLimit{3000};

int64_t Now() { return SteadyClock::now().time_since_epoch().count(); }

// What a record says about one control packet.
void Describe(const InitCommandRequest&, PacketRecord&) {}
void Describe(const InitEventRequest&, PacketRecord&) {}
void Describe(const ProbeRequest&, PacketRecord&) {}
void Describe(const ProbeResponse&, PacketRecord&) {}
void Describe(const OperationRequest& p, PacketRecord& r) {
  r.code = p.code;
  r.transactionId = p.transactionId;
}
void Describe(const StartData& p, PacketRecord& r) { r.transactionId = p.transactionId; }
void Describe(const Cancel& p, PacketRecord& r) { r.transactionId = p.transactionId; }

}  // namespace

// The state the event thread shares with the initiator; it outlives an
// initiator destroyed from a callback.
struct Initiator::Shared {
  explicit Shared(InitiatorOptions o) : options(std::move(o)) {}

  void Trace(bool sent, Channel channel, uint32_t type, uint32_t length, std::optional<uint16_t> code = {},
             std::optional<uint32_t> transactionId = {}) {
    if (options.trace) options.trace({sent, channel, type, length, code, transactionId});
  }

  Socket& SocketOf(Channel channel) { return channel == Channel::Command ? command : event; }

  template <typename T>
  IoStatus SendControl(Channel channel, const T& packet, Deadline deadline) {
    std::vector<uint8_t> bytes = EncodePacket(packet);
    if (bytes.empty()) return IoStatus::Failed;
    PacketRecord record{true, channel, static_cast<uint32_t>(T::kType), static_cast<uint32_t>(bytes.size()), {}, {}};
    Describe(packet, record);
    if (options.trace) options.trace(record);
    return SocketOf(channel).SendAll(bytes.data(), bytes.size(), deadline);
  }

  // One Data or End Data packet: its header and the caller's bytes, in one send.
  IoStatus SendBulk(PacketType type, uint32_t transactionId, const uint8_t* data, size_t size, Deadline deadline) {
    std::array<uint8_t, kDataHeaderSize> header{};
    if (!EncodeDataHeader(type, transactionId, size, header)) return IoStatus::Failed;
    iovec pieces[2] = {{header.data(), header.size()}, {const_cast<uint8_t*>(data), size}};
    Trace(true, Channel::Command, static_cast<uint32_t>(type), static_cast<uint32_t>(size + kDataHeaderSize), {},
          transactionId);
    return command.SendAll(pieces, size > 0 ? 2 : 1, deadline);
  }

  // Answers a probe on either connection (probe responses need nothing).
  IoStatus AnswerProbe(Channel channel, const Header& header) {
    Trace(false, channel, header.type, header.length);
    if (header.type != static_cast<uint32_t>(PacketType::ProbeRequest)) return IoStatus::Ok;
    return SendControl(channel, ProbeResponse{}, DeadlineAfter(options.probeTimeout));
  }

  // Marks the link lost (once), wakes whatever waits on its sockets, and
  // tells the owner unless it is closing.
  void Lose() {
    std::function<void()> notify;
    {
      std::lock_guard<std::mutex> guard(mutex);
      if (lost) return;
      lost = true;
      if (!closing) notify = onLost;
    }
    command.Shutdown();
    event.Shutdown();
    if (notify) notify();
  }

  bool IsLost() {
    std::lock_guard<std::mutex> guard(mutex);
    return lost;
  }

  static void RunEvents(const std::shared_ptr<Shared>& self);

  const InitiatorOptions options;
  Socket command;
  Socket event;
  PacketReader commandReader{command};
  PacketReader eventReader{event};
  std::atomic<int64_t> lastHeard{Now()};  // when the responder last sent anything

  std::mutex mutex;  // guards the members below
  bool lost = false;
  bool closing = false;
  std::function<void(const ptp::Event&)> onEvent;
  std::function<void()> onLost;
};

namespace {

// Reads the reply to an Init request: the expected packet or Init Fail.
template <typename Reply>
bool ReadInitReply(PacketReader& reader, Deadline deadline, Reply& reply, ConnectError* error,
                   const std::function<void(uint32_t, uint32_t)>& trace) {
  Header header;
  IoStatus status = reader.ReadHeader(header, deadline);
  if (status == IoStatus::Ok && !PlausibleHeader(header)) {
    if (error) error->message = "the responder sent a malformed packet";
    return false;
  }
  ptp::ByteReader payload;
  if (status == IoStatus::Ok) status = reader.ReadPayload(header.length - kHeaderSize, payload, deadline);
  if (status != IoStatus::Ok) {
    if (error) error->message = std::string("no answer to the Init request: ") + ToString(status);
    return false;
  }
  trace(header.type, header.length);
  if (header.type == static_cast<uint32_t>(PacketType::InitFail)) {
    InitFail fail;
    if (error) {
      error->initFailReason = DecodePayload(payload, fail) ? fail.reason : kInitFailUnspecified;
      error->message = "the responder refused the connection (Init Fail, reason " +
                       std::to_string(*error->initFailReason) + ")";
    }
    return false;
  }
  if (header.type != static_cast<uint32_t>(Reply::kType) || !DecodePayload(payload, reply)) {
    if (error) error->message = std::string("unexpected answer to the Init request: ") + PacketTypeName(header.type);
    return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Initiator> Initiator::Connect(const std::string& host, uint16_t port, const InitiatorOptions& options,
                                              ConnectError* error, uint16_t eventPort) {
  auto shared = std::make_shared<Shared>(options);
  std::string message;
  if (ConnectTcp(host, port, options.connectTimeout, shared->command, &message) != IoStatus::Ok) {
    if (error) error->message = message;
    return nullptr;
  }
  Deadline deadline = DeadlineAfter(options.connectTimeout);
  InitCommandRequest request{options.guid, options.friendlyName, kProtocolVersion};
  if (shared->SendControl(Channel::Command, request, deadline) != IoStatus::Ok) {
    if (error) error->message = "cannot send the Init Command Request";
    return nullptr;
  }
  InitCommandAck ack;
  auto traceCommand = [&](uint32_t type, uint32_t length) { shared->Trace(false, Channel::Command, type, length); };
  if (!ReadInitReply(shared->commandReader, deadline, ack, error, traceCommand)) return nullptr;

  if (ConnectTcp(host, eventPort != 0 ? eventPort : port, options.connectTimeout, shared->event, &message) !=
      IoStatus::Ok) {
    if (error) error->message = message;
    return nullptr;
  }
  deadline = DeadlineAfter(options.connectTimeout);
  if (shared->SendControl(Channel::Event, InitEventRequest{ack.connectionNumber}, deadline) != IoStatus::Ok) {
    if (error) error->message = "cannot send the Init Event Request";
    return nullptr;
  }
  InitEventAck eventAck;
  auto traceEvent = [&](uint32_t type, uint32_t length) { shared->Trace(false, Channel::Event, type, length); };
  if (!ReadInitReply(shared->eventReader, deadline, eventAck, error, traceEvent)) return nullptr;
  shared->lastHeard = Now();
  return std::unique_ptr<Initiator>(new Initiator(std::move(shared), std::move(ack)));
}

Initiator::Initiator(std::shared_ptr<Shared> shared, InitCommandAck responder)
    : shared_(std::move(shared)), responder_(std::move(responder)) {}

Initiator::~Initiator() { Close(); }

bool Initiator::Lost() const { return shared_->IsLost(); }

void Initiator::Start(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onLost) {
  {
    std::lock_guard<std::mutex> guard(shared_->mutex);
    shared_->onEvent = std::move(onEvent);
    shared_->onLost = std::move(onLost);
  }
  std::lock_guard<std::mutex> guard(threadMutex_);
  if (eventThread_.joinable()) return;
  std::shared_ptr<Shared> shared = shared_;
  eventThread_ = std::thread([shared] { Shared::RunEvents(shared); });
}

void Initiator::Shared::RunEvents(const std::shared_ptr<Shared>& self) {
  Shared& s = *self;
  const auto silence = std::chrono::duration_cast<SteadyClock::duration>(s.options.probeAfterSilence).count();
  const auto patience = std::chrono::duration_cast<SteadyClock::duration>(s.options.probeTimeout).count();
  std::optional<int64_t> probeSent;
  for (;;) {
    const int64_t due = probeSent ? *probeSent + patience : s.lastHeard.load() + silence;
    IoStatus status = IoStatus::Ok;
    if (!s.eventReader.Buffered()) {
      status = s.event.WaitReadable(Deadline(SteadyClock::duration(due)));
    }
    if (status == IoStatus::TimedOut) {
      const int64_t heard = s.lastHeard.load();
      if (probeSent && heard > *probeSent) {
        probeSent.reset();  // the responder spoke meanwhile (on the command connection)
      } else if (probeSent) {
        s.Lose();  // silent: gone
        return;
      } else if (Now() >= heard + silence) {
        probeSent = Now();
        if (s.SendControl(Channel::Event, ProbeRequest{}, DeadlineAfter(s.options.probeTimeout)) != IoStatus::Ok) {
          s.Lose();
          return;
        }
      }
      continue;
    }
    Header header;
    const Deadline deadline = DeadlineAfter(s.options.responseTimeout);
    if (status == IoStatus::Ok) status = s.eventReader.ReadHeader(header, deadline);
    if (status == IoStatus::Ok && !PlausibleHeader(header)) status = IoStatus::Failed;
    ptp::ByteReader payload;
    if (status == IoStatus::Ok) status = s.eventReader.ReadPayload(header.length - kHeaderSize, payload, deadline);
    if (status != IoStatus::Ok) {
      s.Lose();
      return;
    }
    s.lastHeard = Now();
    probeSent.reset();  // anything the responder sends shows it is there
    switch (static_cast<PacketType>(header.type)) {
      case PacketType::Event: {
        EventPacket packet;
        if (!DecodePayload(payload, packet)) {
          s.Lose();
          return;
        }
        s.Trace(false, Channel::Event, header.type, header.length, packet.code, packet.transactionId);
        std::function<void(const ptp::Event&)> deliver;
        {
          std::lock_guard<std::mutex> guard(s.mutex);
          if (s.closing) break;
          deliver = s.onEvent;
        }
        if (deliver) deliver(ptp::Event{packet.code, std::move(packet.params)});
        break;
      }
      case PacketType::ProbeRequest:
      case PacketType::ProbeResponse:
        if (s.AnswerProbe(Channel::Event, header) != IoStatus::Ok) {
          s.Lose();
          return;
        }
        break;
      default:
        s.Trace(false, Channel::Event, header.type, header.length);
        s.Lose();  // nothing else belongs on the event connection
        return;
    }
  }
}

TransportStatus Initiator::Transact(const ptp::Request& request, ptp::DataPhase phase, const DataSource* source,
                                    DataSink* sink, ptp::Response& response) {
  std::lock_guard<std::mutex> guard(transactionMutex_);
  if (shared_->IsLost()) return TransportStatus::Disconnected;
  if (request.params.size() > kMaxOperationParams) return TransportStatus::ProtocolError;  // PTP/IP cannot carry it
  const bool opening = request.code == ptp::oc::OpenSession;
  uint32_t transactionId = 0;
  if (sessionOpen_ && !opening) {
    transactionId = nextTransaction_++;
    if (nextTransaction_ == 0 || nextTransaction_ == kNoTransaction) nextTransaction_ = 1;
  }
  ptp::Response answer;
  const TransportStatus status =
      RunTransaction(transactionId, request, phase, source, sink, answer, shared_->options.responseTimeout);
  if (status == TransportStatus::Ok) {
    if (opening && (answer.code == ptp::rc::OK || answer.code == ptp::rc::SessionAlreadyOpen)) {
      sessionOpen_ = true;
      nextTransaction_ = 1;
    }
    if (request.code == ptp::oc::CloseSession && answer.code == ptp::rc::OK) sessionOpen_ = false;
  }
  if (status == TransportStatus::Ok || status == TransportStatus::Refused) response = std::move(answer);
  return status;
}

TransportStatus Initiator::RunTransaction(uint32_t transactionId, const ptp::Request& request, ptp::DataPhase phase,
                                          const DataSource* source, DataSink* sink, ptp::Response& response,
                                          std::chrono::milliseconds limit) {
  Shared& s = *shared_;
  auto lost = [&](TransportStatus status) {
    s.Lose();
    return status;
  };
  const bool sending = phase == ptp::DataPhase::HostToDevice;
  OperationRequest packet{sending ? kDataOut : kNoDataOrDataIn, request.code, transactionId, request.params};
  if (s.SendControl(Channel::Command, packet, DeadlineAfter(limit)) != IoStatus::Ok) {
    return lost(TransportStatus::Disconnected);
  }
  if (sending) {
    const uint8_t* data = source != nullptr ? source->data : nullptr;
    const size_t size = data != nullptr ? source->size : 0;
    if (s.SendControl(Channel::Command, StartData{transactionId, size}, DeadlineAfter(limit)) != IoStatus::Ok) {
      return lost(TransportStatus::Disconnected);
    }
    size_t offset = 0;
    while (size - offset > kDataPacketPayload) {
      if (s.SendBulk(PacketType::Data, transactionId, data + offset, kDataPacketPayload, DeadlineAfter(limit)) !=
          IoStatus::Ok) {
        return lost(TransportStatus::Disconnected);
      }
      offset += kDataPacketPayload;
    }
    if (s.SendBulk(PacketType::EndData, transactionId, data + offset, size - offset, DeadlineAfter(limit)) !=
        IoStatus::Ok) {
      return lost(TransportStatus::Disconnected);
    }
  }

  // The responder's side: an optional data phase, then the response.
  bool started = false, refused = false, cancelled = false, ended = false;
  uint64_t total = 0, received = 0;
  const bool wanted = phase == ptp::DataPhase::DeviceToHost && sink != nullptr;
  auto cancel = [&] {
    refused = true;
    if (!cancelled) {
      cancelled = true;
      return s.SendControl(Channel::Command, Cancel{transactionId}, DeadlineAfter(limit)) == IoStatus::Ok;
    }
    return true;
  };
  for (;;) {
    Header header;
    const Deadline deadline = DeadlineAfter(limit);
    IoStatus io = s.commandReader.ReadHeader(header, deadline);
    if (io != IoStatus::Ok) return lost(TransportStatus::Disconnected);
    s.lastHeard = Now();
    if (!PlausibleHeader(header)) return lost(TransportStatus::ProtocolError);
    const auto type = static_cast<PacketType>(header.type);
    const size_t payloadSize = header.length - kHeaderSize;

    if (type == PacketType::Data || type == PacketType::EndData) {
      ptp::ByteReader idReader;
      if (payloadSize < 4 || s.commandReader.ReadPayload(4, idReader, deadline) != IoStatus::Ok) {
        return lost(payloadSize < 4 ? TransportStatus::ProtocolError : TransportStatus::Disconnected);
      }
      uint32_t id = 0;
      idReader.ReadU32(id);
      s.Trace(false, Channel::Command, header.type, header.length, {}, id);
      const uint64_t bytes = payloadSize - 4;
      if (id != transactionId || !started || ended || bytes > total - received) {
        return lost(TransportStatus::ProtocolError);
      }
      io = s.commandReader.ConsumeBulkInPlace(
          bytes,
          [&](const uint8_t* piece, size_t size) {
            if (wanted && !refused && !sink->Write(piece, size)) cancel();
          },
          [&](size_t size) { return wanted && !refused ? sink->Space(size) : nullptr; },
          [&](size_t size) {
            if (!sink->Placed(size)) cancel();
          },
          deadline);
      if (io != IoStatus::Ok) return lost(TransportStatus::Disconnected);
      received += bytes;
      if (type == PacketType::EndData) {
        ended = true;
        if (received != total && !cancelled) return lost(TransportStatus::ProtocolError);
      }
      continue;
    }

    ptp::ByteReader payload;
    if (s.commandReader.ReadPayload(payloadSize, payload, deadline) != IoStatus::Ok) {
      return lost(TransportStatus::Disconnected);
    }
    switch (type) {
      case PacketType::StartData: {
        StartData start;
        if (!DecodePayload(payload, start)) return lost(TransportStatus::ProtocolError);
        s.Trace(false, Channel::Command, header.type, header.length, {}, start.transactionId);
        if (start.transactionId != transactionId || started || sending) return lost(TransportStatus::ProtocolError);
        started = true;
        total = start.totalLength;
        if (wanted && !sink->Begin(total) && !cancel()) return lost(TransportStatus::Disconnected);
        break;
      }
      case PacketType::OperationResponse: {
        OperationResponse answer;
        if (!DecodePayload(payload, answer)) return lost(TransportStatus::ProtocolError);
        s.Trace(false, Channel::Command, header.type, header.length, answer.code, answer.transactionId);
        if (answer.transactionId != transactionId) {
          // A late answer to an earlier transaction is skipped; anything else breaks the exchange.
          if (answer.transactionId < transactionId) break;
          return lost(TransportStatus::ProtocolError);
        }
        if (started && received != total && !cancelled) return lost(TransportStatus::ProtocolError);
        response.code = answer.code;
        response.params = std::move(answer.params);
        return refused ? TransportStatus::Refused : TransportStatus::Ok;
      }
      case PacketType::Cancel: {
        Cancel c;
        if (!DecodePayload(payload, c)) return lost(TransportStatus::ProtocolError);
        s.Trace(false, Channel::Command, header.type, header.length, {}, c.transactionId);
        if (c.transactionId == transactionId) cancelled = true;  // the responder gave the transfer up
        break;
      }
      case PacketType::ProbeRequest:
      case PacketType::ProbeResponse:
        if (s.AnswerProbe(Channel::Command, header) != IoStatus::Ok) return lost(TransportStatus::Disconnected);
        break;
      default:
        s.Trace(false, Channel::Command, header.type, header.length);
        return lost(TransportStatus::ProtocolError);
    }
  }
}

void Initiator::Close() {
  Shared& s = *shared_;
  {
    std::lock_guard<std::mutex> guard(s.mutex);
    if (s.closing) return;
    s.closing = true;
  }
  // A transaction running elsewhere is not waited for: the shutdown below ends it.
  std::unique_lock<std::mutex> transaction(transactionMutex_, std::try_to_lock);
  if (transaction.owns_lock() && !s.IsLost()) {
    if (sessionOpen_) {
      // With a short limit: the camera may be going away.
      ptp::Response ignored;
      RunTransaction(nextTransaction_, {ptp::oc::CloseSession, {}}, ptp::DataPhase::None, nullptr, nullptr, ignored,
                     kCloseSessionLimit);
      sessionOpen_ = false;
    }
    // Our ends first; the responder then closes its own, and once the
    // command connection has ended on its side it is free for the next
    // initiator.
    s.command.ShutdownSend();
    s.event.ShutdownSend();
    const Deadline deadline = DeadlineAfter(kCloseLinger);
    uint8_t scratch[256];
    size_t got = 0;
    while (s.command.ReceiveSome(scratch, sizeof scratch, got, deadline) == IoStatus::Ok) {
    }
  }
  if (transaction.owns_lock()) transaction.unlock();
  s.command.Shutdown();
  s.event.Shutdown();
  std::thread thread;
  {
    std::lock_guard<std::mutex> guard(threadMutex_);
    thread = std::move(eventThread_);
  }
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // destroyed from its own callback: the thread ends after it
    } else {
      thread.join();
    }
  }
}

}  // namespace lumacord::ptpip
