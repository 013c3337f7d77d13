// Cameras reached over PTP/IP at addresses given on the command line.
#pragma once

#include <string>
#include <vector>

namespace lumacord::cli {

// Adds each "host[:port]" (port 15740 by default) to the cameras the
// manager looks for, and returns their device IDs ("ptpip:host:port");
// throws CommandError (usage) for an address that cannot be read. Call
// before the manager looks for cameras.
std::vector<std::string> UsePtpIpCameras(const std::vector<std::string>& addresses);

}  // namespace lumacord::cli
