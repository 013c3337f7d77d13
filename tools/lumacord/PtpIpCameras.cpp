/*
 * Registers each command-line address with the transport layer and returns the IDs in the same
 * order, stopping with a usage error at the first address that yields an empty ID.
 */
#include "PtpIpCameras.h"

#include "ExitCodes.h"
#include "lumacord/Transports.h"

namespace lumacord::cli {

std::vector<std::string> UsePtpIpCameras(const std::vector<std::string>& addresses) {
  std::vector<std::string> ids;
  for (const std::string& address : addresses) {
    const std::string id = transport::AddPtpIpCamera(address);
    if (id.empty()) {
      throw CommandError(kExitUsage, "cannot read the PTP/IP address '" + address +
                                         "'; give HOST or HOST:PORT, e.g. 192.168.1.20:15740");
    }
    ids.push_back(id);
  }
  return ids;
}

}  // namespace lumacord::cli
