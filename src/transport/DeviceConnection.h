// One open connection of the portable-device layer to one camera: the
// backend's PtpTransport, the camera's description, and the delivery of its
// events to the advised callbacks.
//
// Threads: any thread may call any member. Transactions are serialised.
// Events arrive from the transport on a backend thread and are handed to the
// callbacks on this connection's own delivery thread, in arrival order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "transport/PortableDeviceApi.h"
#include "transport/SerialTaskThread.h"
#include "transport/TransportBackend.h"

namespace lumacord::transport {

// The HRESULT a transport failure is reported as (S_OK for Ok).
HRESULT ToHresult(TransportStatus status);

class DeviceConnection : public std::enable_shared_from_this<DeviceConnection> {
 public:
  // Finds the backend that presents `deviceId`, connects and opens the
  // session. E_NOT_FOUND when no backend presents it; a transport failure's
  // HRESULT when the session cannot be opened (nothing stays open then).
  static HRESULT Open(const std::string& deviceId, std::shared_ptr<DeviceConnection>& out);
  ~DeviceConnection();
  DeviceConnection(const DeviceConnection&) = delete;
  DeviceConnection& operator=(const DeviceConnection&) = delete;

  const DeviceDescription& Description() const { return description_; }
  const std::u16string& WideDeviceId() const { return wideDeviceId_; }
  // True once the camera was reported removed (or the link said so).
  bool Removed() const { return removed_.load(); }

  // One whole PTP transaction. E_WPD_DEVICE_NOT_OPEN after Close,
  // kDeviceNotConnected at once after removal; otherwise the transport's
  // status as an HRESULT (kCancelled after Cancel). A PTP response code, OK
  // or not, is S_OK.
  HRESULT Transact(const ptp::Request& request, ptp::DataPhase phase, const DataSource* source, DataSink* sink,
                   ptp::Response& response);
  // Cancels the Transact in progress on another thread (PtpTransport::Cancel);
  // returns at once. Any thread; after Close it does nothing.
  void Cancel();

  // See IPortableDevice::Advise / Unadvise.
  HRESULT Advise(IPortableDeviceEventCallback* callback, LPWSTR* cookie);
  HRESULT Unadvise(LPCWSTR cookie);

  // Withdraws every registration, stops event delivery (waiting for a
  // delivery in progress unless called from one) and closes the transport.
  // Idempotent.
  void Close();

 private:
  struct Subscription {
    uint64_t id;
    std::u16string cookie;
    platform::ComPtr<IPortableDeviceEventCallback> callback;
  };
  // One event to hand to every callback.
  struct Notice {
    GUID eventId;
    std::optional<ptp::Event> ptpEvent;  // set when it comes from a PTP event
  };

  DeviceConnection(DeviceDescription description, std::unique_ptr<PtpTransport> transport);
  void OnTransportEvent(const ptp::Event& event);  // backend thread
  void OnTransportRemoved();                       // backend thread
  void Queue(Notice notice);
  void Deliver(const Notice& notice);  // delivery thread
  platform::ComPtr<IPortableDeviceValues> EventParameters(const Notice& notice) const;

  const DeviceDescription description_;
  const std::u16string wideDeviceId_;
  const std::unique_ptr<PtpTransport> transport_;
  std::mutex transactionMutex_;  // one Transact at a time
  std::atomic<bool> removed_{false};
  std::atomic<bool> closed_{false};

  std::mutex eventsMutex_;
  std::condition_variable deliveryDone_;
  std::vector<Subscription> subscriptions_;
  uint64_t delivering_ = 0;  // id of the subscription whose OnEvent runs, 0 when none
  SerialTaskThread delivery_;
};

}  // namespace lumacord::transport
