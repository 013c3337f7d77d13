// The initiator's side of one PTP/IP connection: the command connection
// (Init Command Request / Ack, then the PTP transactions with their data
// phases) and the event connection (Init Event Request / Ack, then the
// responder's events and probes).
//
// Threads. Transact may be called from any thread; calls are serialised.
// Events reach `onEvent` on the initiator's own event thread, in the order
// they arrived. `onLost` is called once when the connection is lost: end of
// stream or reset on either connection, a transaction that makes no progress
// within the stall limit, a cancelled one that the responder does not end
// within the grace, silence on both connections that a probe does not
// break, or a packet that breaks the protocol. It runs on the thread that
// noticed (the event thread or a transacting one), never after Close began. Neither callback may call Close of its own initiator and
// wait for that; destroying the initiator from a callback is allowed (the
// event thread then finishes on its own).
//
// Transaction IDs: 0 for a transaction outside a session (GetDeviceInfo,
// OpenSession), then 1, 2, ... inside it, as ISO 15740 asks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "transport/ProgressDeadline.h"
#include "transport/PtpTransport.h"
#include "transport/ptpip/PtpIpPacket.h"

namespace lumacord::ptpip {

using transport::DataSink;
using transport::DataSource;
using transport::TransportStatus;

enum class Channel { Command, Event };

// One packet as the initiator sent or received it (for traces and tests).
struct PacketRecord {
  bool sent = false;
  Channel channel = Channel::Command;
  uint32_t type = 0;
  uint32_t length = 0;
  std::optional<uint16_t> code;           // operation, response or event code
  std::optional<uint32_t> transactionId;  // packets that carry one
};

// After Cancel, how long a transaction may take to end by default: a
// cancelled command ends within about two seconds.
constexpr std::chrono::milliseconds kCancelGrace{1500};

struct InitiatorOptions {
  Guid guid;                 // the host's identity towards the responder
  std::string friendlyName;  // the host's name towards the responder
  std::chrono::milliseconds connectTimeout{5000};  // each connection and its Init exchange
  // A transaction that makes no progress for this long fails and the link
  // counts as lost, whatever the responder sends meanwhile (probes, stale
  // answers and data below the floor are no progress: see
  // transport/ProgressDeadline.h). Also the longest wait for the rest of an
  // event packet once its header has come.
  std::chrono::milliseconds stallLimit{transport::kStallLimit};
  // After Cancel, how long the transaction may take to end (the responder
  // stops its data phase and answers) before the link is given up.
  std::chrono::milliseconds cancelGrace{kCancelGrace};
  // Silence on both connections after which the event connection is probed,
  // and how long the probe may stay unanswered before the link counts as lost.
  std::chrono::milliseconds probeAfterSilence{10000};
  std::chrono::milliseconds probeTimeout{5000};
  // Called for every packet sent and received (on the thread doing it).
  std::function<void(const PacketRecord&)> trace;
};

// Why Connect failed.
struct ConnectError {
  std::string message;
  std::optional<uint32_t> initFailReason;  // the responder answered Init Fail
};

class Initiator {
 public:
  // Opens both connections (the event connection to `eventPort`, 0 = the
  // command port) and runs their Init exchanges. Null on failure.
  static std::unique_ptr<Initiator> Connect(const std::string& host, uint16_t port, const InitiatorOptions& options,
                                            ConnectError* error = nullptr, uint16_t eventPort = 0);
  ~Initiator();
  Initiator(const Initiator&) = delete;
  Initiator& operator=(const Initiator&) = delete;

  // What the responder said about itself in its Init Command Ack.
  const InitCommandAck& Responder() const { return responder_; }

  // Starts the event thread. Call once, before the first transaction whose
  // events matter.
  void Start(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onLost);

  // Runs one transaction (see PtpTransport::Transact for the phase, source
  // and sink). Ok with `response` filled; Refused when the sink refused the
  // data (the transfer was cancelled and the link stays usable);
  // Cancelled after Cancel (see there); ProtocolError when the responder
  // broke the protocol; Disconnected when the link is (or was already) lost,
  // a stalled transaction included. After ProtocolError the link is lost
  // too. `owner` names the caller for Cancel: transports that share the
  // initiator pass each their own.
  TransportStatus Transact(const ptp::Request& request, ptp::DataPhase phase, const DataSource* source,
                           DataSink* sink, ptp::Response& response, const void* owner = nullptr);

  // Any thread; returns at once, never waiting for the responder. Asks the
  // transaction of `owner` (null: of any caller) that runs or waits for its
  // turn to end as soon as it can:
  //   - one that waits for its turn returns Cancelled without being sent;
  //   - for one that runs, the responder is sent a Cancel for its
  //     transaction ID on the event connection, and the transaction takes
  //     what the responder still sends, up to its response, for at most
  //     cancelGrace. It returns Cancelled, and the link stays usable; or Ok,
  //     as usual, when it had completed in full all the same (its whole data
  //     phase delivered and a response other than Transaction Cancelled).
  //     A responder that does not end it within the grace loses the link
  //     (the transaction still returns Cancelled).
  // Without such a transaction nothing happens: the next one is not
  // affected. Idempotent; also concurrently with Close.
  void Cancel(const void* owner = nullptr);

  // Ends the session when one is open (CloseSession), closes both
  // connections after the responder has seen their end, and stops the event
  // thread. Idempotent; a transaction running on another thread ends with
  // Disconnected.
  void Close();

  bool Lost() const;

 private:
  struct Shared;
  struct Call;
  Initiator(std::shared_ptr<Shared> shared, InitCommandAck responder);
  // `call` is null for a transaction no Cancel reaches.
  TransportStatus RunTransaction(uint32_t transactionId, const ptp::Request& request, ptp::DataPhase phase,
                                 const DataSource* source, DataSink* sink, ptp::Response& response,
                                 std::chrono::milliseconds stallLimit, const Call* call);

  std::shared_ptr<Shared> shared_;
  const InitCommandAck responder_;
  std::mutex transactionMutex_;
  bool sessionOpen_ = false;    // guarded by transactionMutex_
  uint32_t nextTransaction_ = 1;  // guarded by transactionMutex_
  std::mutex threadMutex_;
  std::thread eventThread_;
};

}  // namespace lumacord::ptpip
