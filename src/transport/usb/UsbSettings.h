// What the USB backend can be told: time limits, transfer sizes and how it
// learns of cameras coming and going.
#pragma once

#include <chrono>
#include <cstddef>

#include "transport/ProgressDeadline.h"

namespace lumacord::transport::usb {

struct UsbSettings {
  // Every transfer has a time limit. A command container, a class request
  // and each transfer of a host-to-camera data phase get this long.
  std::chrono::milliseconds commandTimeout{5000};
  // A transaction that makes no progress for this long fails (the camera is
  // then brought back, see UsbCamera): the camera's first answer after a
  // command may take this long, and so may each further share of its data
  // phase; stale containers and zero-length packets are no progress, nor is
  // data below the floor (see transport/ProgressDeadline.h). The data
  // arrives in whole transfers (transferSize), each of which must complete
  // within the limit.
  std::chrono::milliseconds stallLimit{kStallLimit};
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
