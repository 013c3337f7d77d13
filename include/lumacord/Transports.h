/// @file
/// The links to cameras, as a host controls them at run time: network
/// cameras reached over PTP/IP, simulated cameras, and attached cameras
/// that cannot be used.
///
/// A CameraManager sees the cameras its transports present whenever it
/// looks for cameras (Connect, and a device arrival). USB cameras are
/// found on their own; a network camera is seen once its address has been
/// added here (or named in LUMACORD_PTPIP_CAMERAS), a simulated one once it
/// has been plugged in here (or named in LUMACORD_SIM_CAMERAS). When an
/// added camera starts to answer, the manager's hidden window hears a device
/// arrival and runs Connect itself.
///
/// Threads: every function may be called from any thread, with or without
/// a manager; none waits for a camera.
#pragma once

#include <string>
#include <vector>

#include "lumacord/Export.h"

namespace lumacord::transport {

/// @brief Adds a network camera's address to those the PTP/IP transport
/// looks for.
/// @param address "host" or "host:port" (port 15740 when none is given).
/// @return The camera's device ID ("ptpip:host:port"), the same every time
/// for that address; empty when the address cannot be read. Adding it
/// again changes nothing and returns the same ID.
/// @note Any thread. Nothing is connected here: the camera is in the next
/// Connect's list once it answers.
LUMACORD_API std::string AddPtpIpCamera(const std::string& address);

/// @brief Removes a network camera added by AddPtpIpCamera (or named in
/// LUMACORD_PTPIP_CAMERAS).
/// @param addressOrDeviceId The address as it was added or the device ID.
/// @return true when it was configured. Its open connection reports the
/// camera's removal (the manager then tells the disconnected callback).
/// @note Any thread.
LUMACORD_API bool RemovePtpIpCamera(const std::string& addressOrDeviceId);

/// @brief The configured network cameras.
/// @return The device IDs of every configured address, answering or not,
/// in the order they were added.
/// @note Any thread.
LUMACORD_API std::vector<std::string> PtpIpCameras();

/// @brief Plugs a new simulated camera into the simulated bus.
/// @param model The model string the camera reports ("VARKO P5313"); a
/// model the simulator has no preset for gives a generic camera reporting
/// that string (and the manager takes it only when a camera model class
/// accepts it).
/// @return Its device ID ("sim:portN"); empty when it could not be plugged
/// in (an empty model, or no free port).
/// @note Any thread. Plugging in posts a device arrival, as a USB camera
/// being attached does.
LUMACORD_API std::string PlugSimulatedCamera(const std::string& model);

/// @brief Unplugs a simulated camera, as if its cable were pulled: its
/// connection reports removal.
/// @param deviceId A device ID PlugSimulatedCamera returned (or one of the
/// cameras LUMACORD_SIM_CAMERAS plugged in).
/// @return false when no simulated camera has that ID.
/// @note Any thread.
LUMACORD_API bool UnplugSimulatedCamera(const std::string& deviceId);

/// One attached camera that cannot be used now.
struct UnusableCamera {
  std::string deviceId;  ///< its device ID ("usb:BUS-PORTS")
  std::string problem;   ///< why, as a sentence: no permission, a kernel driver or another program holds it
};

/// @brief The attached cameras that the transports see but cannot use now,
/// in the order they appeared.
/// @return One entry per such camera; empty when none is in the way. Up to
/// date after a manager's Connect (or any device-list refresh).
/// @note Any thread. A host tells its user about them when Connect found no
/// camera, or beside the cameras it found.
LUMACORD_API std::vector<UnusableCamera> UnusableCameras();

}  // namespace lumacord::transport
