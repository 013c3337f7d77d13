// The transport beneath the portable-device layer: one connection to one
// camera, over which PTP transactions run and from which PTP events arrive.
//
// Backends (the in-process simulator, PTP/IP over TCP, USB) implement this
// interface; the portable-device layer above does not know which one it talks
// to. Every backend passes the same conformance suite.
//
// Failures of the transport itself (the link broke, the camera is gone, the
// peer spoke garbage) are TransportStatus values. A PTP response code, OK or
// not, is never a transport failure: it arrives in Response::code with
// TransportStatus::Ok.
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
};

const char* ToString(TransportStatus status);

// Receives the data phase of a camera-to-host transaction.
class DataSink {
 public:
  virtual ~DataSink() = default;
  // Called once, before any bytes, with the total the camera announced.
  // Returning false refuses the data: the backend ends the exchange as its
  // protocol requires (draining or cancelling) and Transact returns Refused.
  virtual bool Begin(uint64_t totalSize) = 0;
  // Called with consecutive pieces of the data, totalling what Begin was told.
  // Returning false stops the transfer as for Begin.
  virtual bool Write(const uint8_t* data, size_t size) = 0;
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
  // that opens the device. Returns Ok when the session is open.
  virtual TransportStatus OpenSession() = 0;

  // Runs one whole transaction. The caller serialises calls: at most one
  // Transact runs at a time on one transport. `phase` says whether `source`
  // (HostToDevice) or `sink` (DeviceToHost) is used; the other is ignored and
  // may be null. On Ok, `response` holds the camera's response.
  virtual TransportStatus Transact(const ptp::Request& request, ptp::DataPhase phase, const DataSource* source,
                                   DataSink* sink, ptp::Response& response) = 0;

  // Installs the receivers of camera events and of the camera's removal. They
  // are called on a thread of the backend, never inside Transact on the
  // caller's thread; onRemoved is called at most once. Either may be empty.
  // Setting new handlers replaces the old ones; after SetHandlers({}, {})
  // returns no further calls are made.
  virtual void SetHandlers(std::function<void(const ptp::Event&)> onEvent, std::function<void()> onRemoved) = 0;

  // Closes the session and the link. Idempotent. After Close, Transact
  // returns Disconnected and no handler is called any more.
  virtual void Close() = 0;
};

}  // namespace lumacord::transport
