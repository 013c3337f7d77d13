// What the USB backend can be told: time limits, transfer sizes and how it
// learns of cameras coming and going.
#pragma once

#include <chrono>
#include <cstddef>

namespace lumacord::transport::usb {

struct UsbSettings {
  // Every transfer has a time limit. A command container, a class request
  // and each transfer of a host-to-camera data phase get this long.
  std::chrono::milliseconds commandTimeout{5000};
  // The camera's first answer after a command (its data or its response):
  // a camera may work for a while before it answers.
  std::chrono::milliseconds responseTimeout{30000};
  // Each further transfer of a camera-to-host data phase, and the response
  // after the data.
  std::chrono::milliseconds dataTimeout{20000};
  // How long recovery after a stall, a timeout or a cancelled transfer waits
  // for the camera to report itself ready again.
  std::chrono::milliseconds recoveryTimeout{3000};
  // Bytes per bulk transfer of a data phase (rounded down to whole packets).
  size_t transferSize = 1u << 20;
  // Data that the receiver refused is read and dropped when no more than
  // this much is left; a longer data phase is cancelled instead.
  size_t drainLimit = 8u << 20;
  // Cameras coming and going are learnt from libusb's hotplug callbacks;
  // where libusb has none (or when told to) the device list is polled.
  bool useHotplug = true;
  std::chrono::milliseconds pollInterval{1000};
};

}  // namespace lumacord::transport::usb
