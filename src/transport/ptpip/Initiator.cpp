#include "transport/ptpip/Initiator.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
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

  template <typename T>
  IoStatus SendControl(Channel channel, const T& packet, Deadline deadline) {
    std::vector<uint8_t> bytes = EncodePacket(packet);
    if (bytes.empty()) return IoStatus::Failed;
    PacketRecord record{true, channel, static_cast<uint32_t>(T::kType), static_cast<uint32_t>(bytes.size()), {}, {}};
    Describe(packet, record);
    if (options.trace) options.trace(record);
    if (channel == Channel::Command) return command.SendAll(bytes.data(), bytes.size(), deadline);
    // The event connection has several senders (the event thread, and the
    // threads that cancel): one at a time, each waiting for its turn no
    // longer than its deadline.
    {
      std::unique_lock<std::mutex> lock(eventSendMutex);
      const auto free = [&] { return !eventSending; };
      if (deadline == kNoDeadline) {
        eventSendFree.wait(lock, free);
      } else if (!eventSendFree.wait_until(lock, deadline, free)) {
        return IoStatus::TimedOut;
      }
      eventSending = true;
    }
    const IoStatus status = event.SendAll(bytes.data(), bytes.size(), deadline);
    {
      std::lock_guard<std::mutex> guard(eventSendMutex);
      eventSending = false;
    }
    eventSendFree.notify_one();
    return status;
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
  IoStatus AnswerProbe(Channel channel, const Header& header, Deadline deadline) {
    Trace(false, channel, header.type, header.length);
    if (header.type != static_cast<uint32_t>(PacketType::ProbeRequest)) return IoStatus::Ok;
    return SendControl(channel, ProbeResponse{}, deadline);
  }

  // Registers a Transact call for Cancel, and takes it off when it returns.
  void Enter(Call* call) {
    std::lock_guard<std::mutex> guard(callsMutex);
    calls.push_back(call);
  }
  void Leave(Call* call) {
    std::lock_guard<std::mutex> guard(callsMutex);
    calls.erase(std::remove(calls.begin(), calls.end(), call), calls.end());
  }
  // The call's transaction starts as `transactionId`; false when the call
  // was cancelled while it waited for its turn.
  bool Begin(Call* call, uint32_t transactionId);
  // The running transaction has ended: a Cancel no longer reaches it.
  void End() {
    std::lock_guard<std::mutex> guard(callsMutex);
    running = nullptr;
    cancelDue = kNoDeadline.time_since_epoch().count();
    command.LimitWaits(kNoDeadline);
  }
  // When the running transaction must have ended after a Cancel (kNoDeadline: not cancelled).
  Deadline CancelDue() const { return Deadline(Deadline::duration(cancelDue.load())); }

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

  std::mutex eventSendMutex;  // guards eventSending
  std::condition_variable eventSendFree;
  bool eventSending = false;  // a packet is going out on the event connection

  std::mutex callsMutex;  // guards calls, running and runningId
  std::vector<Call*> calls;  // Transact calls waiting for their turn or running
  Call* running = nullptr;
  uint32_t runningId = 0;
  std::atomic<Deadline::rep> cancelDue{kNoDeadline.time_since_epoch().count()};

  std::mutex mutex;  // guards the members below
  bool lost = false;
  bool closing = false;
  std::function<void(const ptp::Event&)> onEvent;
  std::function<void()> onLost;
};

// One Transact call, as Cancel sees it.
struct Initiator::Call {
  const void* owner = nullptr;
  std::atomic<bool> cancelled{false};
};

bool Initiator::Shared::Begin(Call* call, uint32_t transactionId) {
  std::lock_guard<std::mutex> guard(callsMutex);
  if (call->cancelled.load()) return false;
  running = call;
  runningId = transactionId;
  return true;
}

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
  if (!shared->command.AllowWaitLimit()) {  // for Cancel
    if (error) error->message = "cannot make the command connection cancellable";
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
    const Deadline deadline = DeadlineAfter(s.options.stallLimit);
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
        if (s.AnswerProbe(Channel::Event, header, DeadlineAfter(s.options.probeTimeout)) != IoStatus::Ok) {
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
                                    DataSink* sink, ptp::Response& response, const void* owner) {
  Shared& s = *shared_;
  Call call;
  call.owner = owner;
  s.Enter(&call);
  struct Registered {
    Shared& shared;
    Call* call;
    ~Registered() { shared.Leave(call); }
  } registered{s, &call};
  std::lock_guard<std::mutex> guard(transactionMutex_);
  if (s.IsLost()) return TransportStatus::Disconnected;
  if (request.params.size() > kMaxOperationParams) return TransportStatus::ProtocolError;  // PTP/IP cannot carry it
  const bool opening = request.code == ptp::oc::OpenSession;
  const bool counted = sessionOpen_ && !opening;
  const uint32_t transactionId = counted ? nextTransaction_ : 0;
  if (!s.Begin(&call, transactionId)) return TransportStatus::Cancelled;  // while it waited: never sent
  if (counted) {
    ++nextTransaction_;
    if (nextTransaction_ == 0 || nextTransaction_ == kNoTransaction) nextTransaction_ = 1;
  }
  ptp::Response answer;
  const TransportStatus status =
      RunTransaction(transactionId, request, phase, source, sink, answer, s.options.stallLimit, &call);
  s.End();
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

void Initiator::Cancel(const void* owner) {
  Shared& s = *shared_;
  std::optional<uint32_t> running;
  {
    std::lock_guard<std::mutex> guard(s.callsMutex);
    for (Call* call : s.calls) {
      if ((owner != nullptr && call->owner != owner) || call->cancelled.exchange(true)) continue;
      if (call != s.running) continue;
      // Waits that have begun end by the grace too.
      const Deadline due = DeadlineAfter(s.options.cancelGrace);
      s.cancelDue = due.time_since_epoch().count();
      s.command.LimitWaits(due);
      running = s.runningId;
    }
  }
  // Should the Cancel not go out, the grace ends the transaction all the same.
  if (running) s.SendControl(Channel::Event, ptpip::Cancel{*running}, DeadlineAfter(s.options.cancelGrace));
}

TransportStatus Initiator::RunTransaction(uint32_t transactionId, const ptp::Request& request, ptp::DataPhase phase,
                                          const DataSource* source, DataSink* sink, ptp::Response& response,
                                          std::chrono::milliseconds stallLimit, const Call* call) {
  Shared& s = *shared_;
  transport::ProgressDeadline progress(stallLimit);
  const auto cancelledByCaller = [call] { return call != nullptr && call->cancelled.load(); };
  // The end of every wait: the stall limit, or the grace after a Cancel.
  const auto due = [&] { return std::min(progress.Due(), s.CancelDue()); };
  // The link is given up; a transaction its caller cancelled ends as cancelled all the same.
  auto lost = [&](TransportStatus status) {
    s.Lose();
    return cancelledByCaller() ? TransportStatus::Cancelled : status;
  };
  const bool sending = phase == ptp::DataPhase::HostToDevice;
  OperationRequest packet{sending ? kDataOut : kNoDataOrDataIn, request.code, transactionId, request.params};
  if (s.SendControl(Channel::Command, packet, due()) != IoStatus::Ok) return lost(TransportStatus::Disconnected);
  if (sending) {
    const uint8_t* data = source != nullptr ? source->data : nullptr;
    const size_t size = data != nullptr ? source->size : 0;
    if (s.SendControl(Channel::Command, StartData{transactionId, size}, due()) != IoStatus::Ok) {
      return lost(TransportStatus::Disconnected);
    }
    size_t offset = 0;
    for (;;) {
      const size_t piece = std::min(size - offset, kDataPacketPayload);
      const bool last = size - offset <= kDataPacketPayload;
      if (s.SendBulk(last ? PacketType::EndData : PacketType::Data, transactionId, data + offset, piece, due()) !=
          IoStatus::Ok) {
        return lost(TransportStatus::Disconnected);
      }
      progress.Count(piece);
      offset += piece;
      if (last) break;
    }
  }

  // The responder's side: an optional data phase, then the response.
  // `cancelled`: the transfer was given up, by a Cancel of ours or the responder's.
  bool started = false, refused = false, cancelled = false, ended = false;
  uint64_t total = 0, received = 0, delivered = 0;
  const bool wanted = phase == ptp::DataPhase::DeviceToHost && sink != nullptr;
  // While data may come for the sink, a receive takes no more than a Data
  // packet's header and transaction ID past what is read, so the payloads
  // stay in the socket until they can be received into the sink's memory.
  struct ReadAheadDuring {
    PacketReader& reader;
    ReadAheadDuring(PacketReader& r, bool limited) : reader(r) {
      if (limited) reader.SetReadAhead(kDataHeaderSize - kHeaderSize);
    }
    ~ReadAheadDuring() { reader.SetReadAhead(PacketReader::kUnlimited); }
  } readAhead(s.commandReader, wanted);
  // The sink takes the data while it accepts it and the caller has not cancelled.
  const auto taking = [&] { return wanted && !refused && !cancelledByCaller(); };
  auto refuse = [&] {
    refused = true;
    if (cancelled) return true;
    cancelled = true;
    return s.SendControl(Channel::Event, ptpip::Cancel{transactionId}, due()) == IoStatus::Ok;
  };
  for (;;) {
    // Packets that come at once, without a wait, do not keep a transaction past its limits either.
    if (SteadyClock::now() >= due()) return lost(TransportStatus::Disconnected);
    Header header;
    IoStatus io = s.commandReader.ReadHeader(header, due());
    if (io != IoStatus::Ok) return lost(TransportStatus::Disconnected);
    s.lastHeard = Now();
    if (!PlausibleHeader(header)) return lost(TransportStatus::ProtocolError);
    const auto type = static_cast<PacketType>(header.type);
    const size_t payloadSize = header.length - kHeaderSize;

    if (type == PacketType::Data || type == PacketType::EndData) {
      ptp::ByteReader idReader;
      if (payloadSize < 4 || s.commandReader.ReadPayload(4, idReader, due()) != IoStatus::Ok) {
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
            progress.Count(size);
            if (!taking()) return;
            if (sink->Write(piece, size)) {
              delivered += size;
            } else {
              refuse();
            }
          },
          [&](size_t size) { return taking() ? sink->Space(size) : nullptr; },
          [&](size_t size) {
            progress.Count(size);
            if (sink->Placed(size)) {
              delivered += size;
            } else {
              refuse();
            }
          },
          due);
      if (io != IoStatus::Ok) return lost(TransportStatus::Disconnected);
      received += bytes;
      if (type == PacketType::EndData) {
        ended = true;
        if (received != total && !cancelled && !cancelledByCaller()) return lost(TransportStatus::ProtocolError);
      }
      continue;
    }

    ptp::ByteReader payload;
    if (s.commandReader.ReadPayload(payloadSize, payload, due()) != IoStatus::Ok) {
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
        progress.Advance();
        if (taking() && !sink->Begin(total) && !refuse()) return lost(TransportStatus::Disconnected);
        break;
      }
      case PacketType::OperationResponse: {
        OperationResponse answer;
        if (!DecodePayload(payload, answer)) return lost(TransportStatus::ProtocolError);
        s.Trace(false, Channel::Command, header.type, header.length, answer.code, answer.transactionId);
        if (answer.transactionId != transactionId) {
          // A late answer to an earlier transaction is skipped (and is no
          // progress); anything else breaks the exchange.
          if (answer.transactionId < transactionId) break;
          return lost(TransportStatus::ProtocolError);
        }
        const bool gaveUp = cancelled || cancelledByCaller();
        if (started && received != total && !gaveUp) return lost(TransportStatus::ProtocolError);
        // Complete: no data phase, or all of it taken by the sink.
        const bool whole = !refused && (!started || (received == total && (!wanted || delivered == total)));
        if (cancelledByCaller() && (!whole || answer.code == ptp::rc::TransactionCancelled)) {
          return TransportStatus::Cancelled;
        }
        response.code = answer.code;
        response.params = std::move(answer.params);
        return refused ? TransportStatus::Refused : TransportStatus::Ok;
      }
      case PacketType::Cancel: {
        ptpip::Cancel c;
        if (!DecodePayload(payload, c)) return lost(TransportStatus::ProtocolError);
        s.Trace(false, Channel::Command, header.type, header.length, {}, c.transactionId);
        if (c.transactionId == transactionId) cancelled = true;  // the responder gave the transfer up
        break;
      }
      case PacketType::ProbeRequest:
      case PacketType::ProbeResponse:
        // Answered, and no progress.
        if (s.AnswerProbe(Channel::Command, header, due()) != IoStatus::Ok) return lost(TransportStatus::Disconnected);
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
                     kCloseSessionLimit, nullptr);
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
