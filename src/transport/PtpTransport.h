// The transport beneath the portable-device layer: one connection to one
// camera, over which PTP transactions run and from which PTP events arrive.
//
// Backends (the in-process simulator, PTP/IP over TCP, USB) implement this
// interface; the portable-device layer above does not know which one it talks
// to. A backend's TransportBackend (TransportBackend.h) makes the transports;
// every backend passes the same conformance suite
// (tests/transport/TransportConformance.h).
//
// Failures of the transport itself (the link broke, the camera is gone, the
// peer spoke garbage, the transaction stalled) are TransportStatus values. A
// PTP response code, OK or not, is never a transport failure: it arrives in
// Response::code with TransportStatus::Ok.
//
// Stalls: a transaction that makes no progress for the stall limit
// (kStallLimit in ProgressDeadline.h, a backend setting lets tests make it
// small) fails, whatever the camera sends meanwhile; see ProgressDeadline.h
// for what counts as progress.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "transport/ptp/PtpTypes.h"

namespace lumacord::transport {

enum class TransportStatus {
  Ok,            // the transaction ran and a response was read
  Disconnected,  // the camera is gone (removed, link closed); every later call fails the same way
  IoError,       // the link failed during this transaction
  ProtocolError, // the peer sent something that is not valid PTP for this exchange
  Refused,       // the receiving side refused the announced data (see DataSink::Begin)
  NotOpen,       // no session is open
  Cancelled,     // Cancel ended the transaction before it completed (see Cancel)
};

const char* ToString(TransportStatus status);

// Receives the data phase of a camera-to-host transaction.
class DataSink {
 public:
  virtual ~DataSink() = default;
  // Called once, before any bytes, with the total the camera announced. A
  // camera that fails the operation before its data phase (a response
  // alone) causes no call. Returning false refuses the data: the backend
  // ends the exchange as its protocol requires (draining or cancelling) and
  // Transact returns Refused.
  virtual bool Begin(uint64_t totalSize) = 0;
  // Called with consecutive pieces of the data, totalling what Begin was told.
  // Returning false stops the transfer as for Begin.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
  // For a backend that can receive the data in place: room for the next
  // `size` bytes (at most what is still to come), or NULL when the sink
  // offers none and takes the bytes through Write. The backend fills some or
  // all of it and calls Placed with how many bytes it put there; those bytes
  // then count as written. Placed returning false stops the transfer as for
  // Begin. Space and Write may alternate.
  virtual uint8_t* Space(size_t size) {
    (void)size;
    return nullptr;
  }
  virtual bool Placed(size_t size) {
    (void)size;
    return false;
  }
};

// Supplies the data phase of a host-to-camera transaction.
struct DataSource {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

class PtpTransport {
 public:
  virtual ~PtpTransport() = default;

  // Opens the PTP session. Called once, before any Transact, from the thread
  // that opens the device. Returns Ok when the session is open (also when
  // another connection of the same backend already holds the camera's
  // session, which the connections then share); Disconnected when the camera
  // is gone. Transact before a successful OpenSession returns NotOpen.
  virtual TransportStatus OpenSession() = 0;

  // Runs one whole transaction on the calling thread (any thread). The
  // caller serialises calls: at most one Transact runs at a time on one
  // transport. `phase` says whether `source` (HostToDevice) or `sink`
  // (DeviceToHost) is used; the other is ignored and may be null. On Ok,
  // `response` holds the camera's response; on any other status it is
  // unchanged. Once the camera is gone (removed before or during the
  // transaction) the result is Disconnected, at once, for every later call.
  virtual TransportStatus Transact(const ptp::Request& request, ptp::DataPhase phase, const DataSource* source,
                                   DataSink* sink, ptp::Response& response) = 0;

  // Installs the receivers of camera events and of the camera's removal. They
  // are called on a thread of the backend, one at a time, in the order the
  // camera raised them, never inside Transact on the caller's thread;
  // onRemoved is called at most once, after every event, and also when the
  // removal happened before the handlers were installed. Either may be
  // empty. Setting new handlers replaces the old ones; when SetHandlers
  // returns, no call of the old ones is running or will start (called from
  // within a handler, it does not wait for that handler itself).
  virtual void SetHandlers(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onRemoved) = 0;

  // Closes the session and the link. Idempotent; any thread, also from
  // within a handler. After Close, Transact returns Disconnected and no
  // handler is called any more.
  virtual void Close() = 0;

  // Asks the Transact in progress on another thread to end as soon as it
  // can, and returns at once (it never waits for the camera). Any thread,
  // also concurrently with Transact and Close; idempotent.
  //
  // The transaction is cancelled on the camera as the link defines it (see
  // each backend) and Transact returns Cancelled, with `response`
  // unchanged and what the sink received so far incomplete. The link stays
  // usable for the next transaction, unless the camera failed to end the
  // cancelled transaction properly within the backend's grace: the link
  // then counts as lost (removal is reported, later calls return
  // Disconnected), and Transact still returns Cancelled. A Transact that
  // had completed in full all the same (its answer and every byte of its
  // data phase were in) returns its own result instead.
  //
  // With no Transact in progress, or one that has not yet reached the link
  // (the instant it begins) or has already got its answer, Cancel does
  // nothing, and the next Transact is not affected: a caller that stops a
  // sequence of transactions keeps its own flag as well.
  virtual void Cancel() = 0;
};

}  // namespace lumacord::transport
