// Finding a camera's still-image interface (class 6, subclass 1, protocol 1)
// and its three endpoints in a USB configuration descriptor.
#pragma once

#include <cstdint>
#include <optional>

struct libusb_config_descriptor;

namespace lumacord::transport::usb {

constexpr uint8_t kStillImageClass = 6;
constexpr uint8_t kStillImageSubclass = 1;
constexpr uint8_t kStillImageProtocol = 1;

struct StillImageInterface {
  uint8_t configurationValue = 0;
  uint8_t interfaceNumber = 0;
  uint8_t alternateSetting = 0;
  uint8_t bulkIn = 0;       // endpoint addresses
  uint8_t bulkOut = 0;
  uint8_t interruptIn = 0;  // 0 when the interface has none (events are then not read)
  uint16_t bulkInPacketSize = 0;
  uint16_t bulkOutPacketSize = 0;
  uint16_t interruptPacketSize = 0;
};

// The first still-image interface setting of `config` that has a bulk-in and
// a bulk-out endpoint; nothing when there is none.
std::optional<StillImageInterface> FindStillImageInterface(const libusb_config_descriptor& config);

}  // namespace lumacord::transport::usb
