// The `usb` backend: cameras on a USB cable, through libusb-1.0.
//
// Every device with a still-image interface (class 6, subclass 1, protocol
// 1) is a camera. The backend starts libusb at the first refresh of a
// device manager and from then on follows cameras coming and going through
// libusb's hotplug callbacks (polling the device list where libusb has no
// hotplug): a camera plugged in posts the device-arrival broadcast, one
// pulled out ends its connections, which report the removal, also in the
// middle of a transfer.
//
// Device IDs are stable per camera (UsbDeviceId.h). The model is the
// camera's DeviceInfo Model (or its USB product string when DeviceInfo
// cannot be read), the type camera, the protocol "PTP". A camera that a
// kernel driver or another program holds is still listed; CameraProblem says
// what holds it, and connecting fails until it is let go.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumacord/Export.h"
#include "transport/TransportBackend.h"
#include "transport/usb/UsbSettings.h"

namespace lumacord::transport::usb {

class UsbBackend : public TransportBackend {
 public:
  explicit UsbBackend(const UsbSettings& settings = UsbSettings{});
  // Stops following hotplug; connections still open keep working.
  ~UsbBackend() override;

  // The backend registered when the library loads.
  static std::shared_ptr<UsbBackend> Registered();

  const char* Name() const override { return "usb"; }
  void Refresh() override;
  std::vector<DeviceDescription> Enumerate() override;
  std::optional<DeviceDescription> Describe(const std::string& deviceId) override;
  std::unique_ptr<PtpTransport> Connect(const std::string& deviceId) override;
  // The attached cameras with a CameraProblem, in the order they appeared.
  std::vector<UnusableCamera> Unusable() override;

  // Why the camera cannot be used (no permission, a kernel driver or another
  // program holds it), as a sentence; empty when nothing is known to stand
  // in the way. Updated whenever the backend or a connection tries it.
  std::string CameraProblem(const std::string& deviceId);
  // Why libusb could not start; empty when it runs or was not tried yet.
  std::string StartProblem();
  // Whether cameras are followed through hotplug callbacks (false: polling).
  bool UsesHotplug();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace lumacord::transport::usb
