// The registry of transport backends beneath the portable-device layer.
//
// A backend presents cameras that one kind of link reaches (the in-process
// simulator, PTP/IP, USB): it lists them with their properties and opens a
// PtpTransport to one. The device manager asks every registered backend for
// its cameras; opening a device asks the backends in turn until one knows
// the device ID. Backends register themselves when the library loads.
//
// Device IDs are UTF-8 strings of at most 255 bytes that a backend keeps
// stable for one connection point (the same camera on the same port keeps
// its ID across refreshes and reconnections). Each backend uses its own
// prefix ("sim:port1", ...), so IDs of different backends never coincide.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumacord/Transports.h"
#include "transport/PtpTransport.h"

namespace lumacord::transport {

// What the layer reports about one camera (WPD_DEVICE_* properties).
struct DeviceDescription {
  std::string deviceId;
  uint32_t deviceType = 1;  // WPD_DEVICE_TYPE_CAMERA
  std::string protocol;     // "PTP"
  std::string model;
  std::string manufacturer;
  std::string serialNumber;
  std::string friendlyName;
};

// One kind of link. Every member may be called from any thread, also
// concurrently.
class TransportBackend {
 public:
  virtual ~TransportBackend() = default;
  // A short name for diagnostics ("sim", "ptpip", "usb").
  virtual const char* Name() const = 0;
  // Called when a device manager refreshes its list, before Enumerate; a
  // backend may look for new cameras here (read its configuration, probe).
  virtual void Refresh() {}
  // The cameras the backend presents now, in a stable order.
  virtual std::vector<DeviceDescription> Enumerate() = 0;
  // The description of `deviceId` when this backend presents it now.
  virtual std::optional<DeviceDescription> Describe(const std::string& deviceId) = 0;
  // A new connection to `deviceId`, its session not yet open; null when the
  // backend does not present the device (any more).
  virtual std::unique_ptr<PtpTransport> Connect(const std::string& deviceId) = 0;
  // The cameras the backend sees but cannot use now, each with why (what
  // lumacord::transport::UnusableCameras gathers); none by default.
  virtual std::vector<UnusableCamera> Unusable() { return {}; }
};

// Adds a backend (the same one twice is entered once).
void RegisterTransportBackend(std::shared_ptr<TransportBackend> backend);
// Takes a backend out; connections it opened stay open.
bool UnregisterTransportBackend(const TransportBackend* backend);
// The registered backends in registration order.
std::vector<std::shared_ptr<TransportBackend>> TransportBackends();

// Called by a backend when it sees camera `deviceId` appear: posts the
// device-arrival broadcast and tells the arrival listeners. Any thread; must
// not be called with a backend lock held that a listener could need.
void NotifyDeviceArrival(const std::string& deviceId);
// Listeners for arrivals (called on the notifying backend's thread); the
// token is > 0.
int AddDeviceArrivalListener(std::function<void(const std::string& deviceId)> listener);
void RemoveDeviceArrivalListener(int token);

}  // namespace lumacord::transport
