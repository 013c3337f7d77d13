/*
 * Picks the interface setting of a configuration through which a camera can be spoken to.
 * FindStillImageInterface walks the interfaces and their alternate settings in descriptor order
 * and hands each setting to FromSetting, which either fills a complete StillImageInterface or
 * rejects the setting. The code only reads descriptors already in memory and keeps no pointer into
 * them.
 */
#include "transport/usb/StillImageInterface.h"

#include <libusb.h>

namespace lumacord::transport::usb {
namespace {

// The packet size of wMaxPacketSize (bits 0-10; bits 11-12 count extra
// transactions per microframe, which do not change the packet).
uint16_t PacketSize(uint16_t wMaxPacketSize) { return wMaxPacketSize & 0x07FF; }

std::optional<StillImageInterface> FromSetting(const libusb_interface_descriptor& setting, uint8_t configValue) {
  if (setting.bInterfaceClass != kStillImageClass || setting.bInterfaceSubClass != kStillImageSubclass ||
      setting.bInterfaceProtocol != kStillImageProtocol) {
    return std::nullopt;
  }
  StillImageInterface found;
  found.configurationValue = configValue;
  found.interfaceNumber = setting.bInterfaceNumber;
  found.alternateSetting = setting.bAlternateSetting;
  for (int i = 0; i < setting.bNumEndpoints; ++i) {
    const libusb_endpoint_descriptor& ep = setting.endpoint[i];
    // The top bit of the address gives the direction: 0x81 is endpoint 1 in, 0x02 is endpoint 2
    // out.
    const bool in = (ep.bEndpointAddress & LIBUSB_ENDPOINT_DIR_MASK) == LIBUSB_ENDPOINT_IN;
    const uint8_t kind = ep.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
    // The first endpoint of each kind wins. Zero can stand for "not found yet" because address 0
    // is the control endpoint, which endpoint descriptors do not list.
    if (kind == LIBUSB_TRANSFER_TYPE_BULK && in && found.bulkIn == 0) {
      found.bulkIn = ep.bEndpointAddress;
      found.bulkInPacketSize = PacketSize(ep.wMaxPacketSize);
    } else if (kind == LIBUSB_TRANSFER_TYPE_BULK && !in && found.bulkOut == 0) {
      found.bulkOut = ep.bEndpointAddress;
      found.bulkOutPacketSize = PacketSize(ep.wMaxPacketSize);
    } else if (kind == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && found.interruptIn == 0) {
      found.interruptIn = ep.bEndpointAddress;
      // A raw value of 0x1400 gives 0x1400 & 0x07FF = 0x0400, a packet of 1024 bytes.
      found.interruptPacketSize = PacketSize(ep.wMaxPacketSize);
    }
  }
  // Both bulk directions are required, each with a packet size above zero. A missing interrupt
  // endpoint does not reject the setting.
  if (found.bulkIn == 0 || found.bulkOut == 0 || found.bulkInPacketSize == 0 || found.bulkOutPacketSize == 0) {
    return std::nullopt;
  }
  return found;
}

}  // namespace

std::optional<StillImageInterface> FindStillImageInterface(const libusb_config_descriptor& config) {
  for (int i = 0; i < config.bNumInterfaces; ++i) {
    const libusb_interface& interface = config.interface[i];
    for (int a = 0; a < interface.num_altsetting; ++a) {
      // A matching setting that lacks a usable bulk pair does not end the search; a later
      // alternate setting or interface can still qualify.
      if (auto found = FromSetting(interface.altsetting[a], config.bConfigurationValue)) return found;
    }
  }
  return std::nullopt;
}

}  // namespace lumacord::transport::usb
