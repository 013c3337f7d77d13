// The device IDs the USB backend gives its cameras.
//
// One camera keeps its ID however often it is unplugged and plugged back in,
// on whatever port: the ID is made of the vendor ID, the product ID and the
// serial number ("usb:1209:0007:A1B2C3"). A camera without a serial number
// gets its port path instead ("usb:1209:0007@1-4.2"), so it keeps its ID only
// on the same port. Characters of the serial number outside [A-Za-z0-9._-]
// are written as %XX (UTF-8 bytes), so that IDs stay printable and two
// serial numbers never give the same ID; a serial number too long for a
// 255-byte ID is cut and ends with a hash of the whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumacord::transport::usb {

constexpr const char* kUsbDeviceIdPrefix = "usb:";
constexpr size_t kMaxDeviceIdBytes = 255;

// `serial` empty or only blanks: the port path is used.
std::string MakeUsbDeviceId(uint16_t vendorId, uint16_t productId, const std::string& serial,
                            const std::string& portPath);

// "bus-port.port.port" as Linux names the device ("1-4.2"); "bus-0" for a
// device without port numbers (a root hub).
std::string UsbPortPath(uint8_t bus, const std::vector<uint8_t>& ports);

}  // namespace lumacord::transport::usb
