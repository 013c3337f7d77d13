// Saying who holds a camera that cannot be claimed.
//
// On Linux an interface is held either by a kernel driver bound to it or by
// a program that claimed it through usbfs (a desktop's photo importer, a
// volume monitor, another camera program). The device node's driver query
// tells which; for a program, the processes that have the node open are
// found under /proc (those this user may look at).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumacord::transport::usb {

// The device node of bus/address as Linux names it ("/dev/bus/usb/001/004").
std::string UsbDeviceNodePath(uint8_t bus, uint8_t address);

// The driver bound to `interfaceNumber` of the device at `nodePath`: a
// kernel driver's name, "usbfs" for a program's claim, empty for none (or
// when it cannot be told).
std::string BoundDriver(const std::string& nodePath, uint8_t interfaceNumber);

// "name (pid N)" of every other process that has `nodePath` open.
std::vector<std::string> ProcessesHolding(const std::string& nodePath);

// The sentence that explains why claiming failed with `libusbError`, naming
// the driver or the programs when they can be found.
std::string DescribeClaimFailure(const std::string& nodePath, uint8_t interfaceNumber, int libusbError,
                                 bool kernelDriverWasBound);

// The sentence for a device node that could not be opened.
std::string DescribeOpenFailure(const std::string& nodePath, int libusbError);

}  // namespace lumacord::transport::usb
