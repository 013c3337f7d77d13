// One camera on the USB bus, from the moment the backend finds it until it
// is unplugged.
//
// The camera's device handle is opened and its still-image interface claimed
// while at least one connection uses it (and briefly while the backend reads
// the camera's strings and DeviceInfo). The connections share one PTP
// session: the first opens it, the last closes it. Transactions of all
// connections run one at a time; each is a command container on bulk-out,
// a data phase in either direction streamed in large transfers (never held
// whole), and a response container on bulk-in. Events are read from the
// interrupt endpoint all the while the handle is open and handed to every
// connection. A transaction that makes no progress within the stall limit
// times out (UsbSettings::stallLimit). After a stall, a timeout, a Cancel or
// an abandoned data phase the camera is brought back with the class requests
// (Cancel, Get Device Status, Device Reset) so that the next transaction
// finds it ready.
//
// Threads: every member may be called from any thread except libusb's
// event thread (which only reaches MarkRemoved). Transactions, opening and
// closing are serialised by one lock; the state the event thread shares is
// under another.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transport/ProgressDeadline.h"
#include "transport/PtpTransport.h"
#include "transport/ptp/Datasets.h"
#include "transport/usb/StillImageInterface.h"
#include "transport/usb/UsbContainer.h"
#include "transport/usb/UsbSettings.h"
#include "transport/usb/UsbTransfers.h"

struct libusb_device;
struct libusb_device_handle;
struct libusb_transfer;

namespace lumacord::transport {
class HandlerRelay;
}

namespace lumacord::transport::usb {

class UsbContext;

// What the backend learns about a camera before anyone connects.
struct UsbProbe {
  std::string manufacturer;  // the USB strings (empty when absent or unreadable)
  std::string product;
  std::string serialNumber;
  std::optional<ptp::DeviceInfo> deviceInfo;
  std::string problem;  // why the camera could not be opened or claimed; empty when it could
};

// Class-specific requests of the still-image class.
namespace request {
constexpr uint8_t Cancel = 0x64;
constexpr uint8_t GetExtendedEventData = 0x65;
constexpr uint8_t DeviceReset = 0x66;
constexpr uint8_t GetDeviceStatus = 0x67;
}  // namespace request

class UsbCamera : public std::enable_shared_from_this<UsbCamera> {
 public:
  // Takes a reference to `device`.
  UsbCamera(std::shared_ptr<UsbContext> context, libusb_device* device, const StillImageInterface& interface,
            const UsbSettings& settings);
  ~UsbCamera();
  UsbCamera(const UsbCamera&) = delete;
  UsbCamera& operator=(const UsbCamera&) = delete;

  libusb_device* Device() const { return device_; }
  const StillImageInterface& Interface() const { return interface_; }
  // "/dev/bus/usb/BBB/DDD".
  std::string NodePath() const;
  // "bus-port.port".
  std::string PortPath() const;

  // Reads the USB strings and DeviceInfo (outside a session, or inside the
  // connections' one when they hold it).
  UsbProbe Probe();
  // Whether a connection holds the camera.
  bool InUse();

  // Each connection is known by the relay that hands its handlers the
  // camera's events and removal: from now on the relay gets them (a removal
  // that already happened, at once).
  void Watch(const std::shared_ptr<HandlerRelay>& relay);
  // Opens the handle and the session for the connection if it has none (see
  // PtpTransport::OpenSession). `problem` receives why the camera could not
  // be claimed.
  TransportStatus OpenSession(const std::shared_ptr<HandlerRelay>& relay, std::string* problem);
  // One transaction for the connection (see PtpTransport::Transact);
  // Disconnected when it has no session (any more).
  TransportStatus Transact(const HandlerRelay* relay, const ptp::Request& request, ptp::DataPhase phase,
                           const DataSource* source, DataSink* sink, ptp::Response& response);
  // The connection leaves: its transaction in progress ends, and the last
  // one closes the session and the handle. Waits for a transaction in progress.
  void Leave(const HandlerRelay* relay);
  // The connection's transaction (running, or waiting for its turn) ends as
  // soon as it can: one that waits returns Cancelled without being sent;
  // the transfers of one that runs are cancelled at once, the camera is
  // told with the class Cancel request and brought back as after a timeout,
  // and it returns Cancelled (Ok when it had completed all the same). Any
  // thread; returns at once; idempotent.
  void Cancel(const HandlerRelay* relay);

  // The camera left the bus: transfers in flight end, later ones fail, every
  // connection hears of it once. Any thread, also libusb's event thread.
  void MarkRemoved();
  bool Removed();

 private:
  // How one step of a transaction ended.
  enum class Step { Ok, Refused, RefusedAndCancel, Protocol, TimedOut, Stalled, NoDevice, Cancelled, Failed };

  // One Transact call, as Cancel sees it (under stateMutex_).
  struct Caller {
    const HandlerRelay* relay = nullptr;
    bool cancelled = false;
  };
  // Whether the running transaction's caller cancelled it.
  bool CancelledByCaller();

  // Everything below runs with transactionMutex_ held.
  TransportStatus OpenHandle(bool readEvents, std::string* problem);
  void CloseHandle();
  TransportStatus Run(uint32_t transactionId, const ptp::Request& request, ptp::DataPhase phase,
                      const DataSource* source, DataSink* sink, ptp::Response& response);
  Step Exchange(uint32_t transactionId, const ptp::Request& request, ptp::DataPhase phase, const DataSource* source,
                DataSink* sink, ptp::Response& response);
  Step SendData(uint32_t transactionId, uint16_t code, const DataSource* source);
  Step ReceiveAnswer(uint32_t transactionId, ptp::DataPhase phase, DataSink* sink, ptp::Response& response);
  // Reads the rest of a data container into `sink` (null: drops it); its
  // bytes are progress when it is the running transaction's (`ours`).
  Step ReceiveData(const ContainerHeader& header, size_t firstActual, size_t firstRequested, DataSink* sink,
                   bool ours);
  Step ReadResponse(uint32_t transactionId, ptp::Response& response);
  // Transfers of the running transaction, limited by its progress deadline
  // (BulkOut also by the command timeout); TimedOut at once when it has passed.
  Step BulkIn(uint8_t* data, size_t length, size_t& actual);
  Step BulkOut(const uint8_t* data, size_t length, size_t& actual);
  std::chrono::milliseconds TimeLeft() const;
  // Brings the camera back after a failed transaction; Disconnected when it
  // turned out to be gone.
  TransportStatus Recover(uint32_t transactionId, Step failure);
  void ReadStrings(UsbTransfers& transfers, UsbProbe& probe);
  bool ReadDeviceStatus(uint16_t& code, std::vector<uint8_t>& haltedEndpoints, TransferResult& result);
  void ClearHalt(uint8_t endpoint);
  uint32_t NextTransactionId();
  static TransportStatus StatusOf(Step step);
  static Step StepOf(TransferResult result);

  // The interrupt endpoint's reader (its completion runs on the event thread).
  void StartEvents();
  void StopEvents();
  static void EventArrived(libusb_transfer* transfer);
  void HandleEventTransfer(libusb_transfer* transfer);

  const std::shared_ptr<UsbContext> context_;
  libusb_device* const device_;
  const StillImageInterface interface_;
  const UsbSettings settings_;
  const size_t transferSize_;  // bytes per data transfer: whole packets of both bulk endpoints

  std::mutex transactionMutex_;  // one transaction (or open, close, probe) at a time
  libusb_device_handle* handle_ = nullptr;
  std::vector<uint8_t> buffer_;  // the data phase's transfers
  std::optional<ProgressDeadline> progress_;  // of the running transaction
  bool sessionOpen_ = false;
  uint32_t nextTransactionId_ = 1;

  std::mutex stateMutex_;  // guards what follows; never held while waiting for a transfer
  std::condition_variable eventsStopped_;
  std::unique_ptr<UsbTransfers> transfers_;     // while the handle is open
  std::vector<std::shared_ptr<HandlerRelay>> watchers_;  // every connection's
  std::vector<const HandlerRelay*> sessionRelays_;        // the connections that share the session
  std::vector<Caller*> callers_;                          // Transact calls waiting or running
  Caller* current_ = nullptr;                             // whose transaction runs
  bool removed_ = false;
  libusb_transfer* eventTransfer_ = nullptr;
  std::vector<uint8_t> eventBuffer_;
  bool eventsRunning_ = false;
  bool eventsStopping_ = false;
  int eventFailures_ = 0;
};

}  // namespace lumacord::transport::usb
