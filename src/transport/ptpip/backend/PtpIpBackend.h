// The `ptpip` backend: cameras reached over PTP/IP at configured addresses.
//
// Which addresses: those added through AddCamera (AddPtpIpCamera for the
// process-wide backend) and, for the process-wide backend, those named in
// the environment variable LUMACORD_PTPIP_CAMERAS ("host[:port]" entries
// separated by ';', port 15740 by default), read whenever a device manager
// refreshes its list: new entries are added, entries no longer named leave
// (unless AddCamera added them too).
//
// What is presented: the configured cameras that answer now. A camera's
// device ID is "ptpip:host:port", the same for that address every time; its
// type is camera, its protocol "PTP/IP", its model the DeviceInfo Model
// string. A camera that becomes reachable posts the device-arrival
// broadcast; one that goes away leaves the list (its open transports report
// removal). See PtpIpCamera.h for how reachability is kept current.
//
// Threads: every member may be called from any thread.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "lumacord/Transports.h"
#include "transport/TransportBackend.h"
#include "transport/ptpip/Initiator.h"
#include "transport/ptpip/backend/PtpIpCamera.h"

namespace lumacord::transport {

struct PtpIpBackendOptions {
  // Timeouts, and the host's identity (an empty name or an all-zero GUID is
  // replaced by the host's own, see HostGuid / HostName).
  ptpip::InitiatorOptions link;
  // How often the reachability of an address without an open session is checked.
  std::chrono::milliseconds checkInterval{1000};
  bool readEnvironment = false;  // LUMACORD_PTPIP_CAMERAS
};

class PtpIpBackend : public TransportBackend {
 public:
  explicit PtpIpBackend(PtpIpBackendOptions options = {});
  // Retires every camera (closing their sessions) and waits for nothing else.
  ~PtpIpBackend() override;

  const char* Name() const override { return "ptpip"; }
  // Reads the environment (when configured to), then waits until every
  // address has been tried once, so that a camera configured just now is
  // listed by this refresh when it answers.
  void Refresh() override;
  std::vector<DeviceDescription> Enumerate() override;
  std::optional<DeviceDescription> Describe(const std::string& deviceId) override;
  std::unique_ptr<PtpTransport> Connect(const std::string& deviceId) override;

  // Adds an address ("host[:port]"); returns its device ID, or empty when
  // the address cannot be parsed. Adding it again changes nothing.
  std::string AddCamera(const std::string& address);
  // Removes an address (given as an address or a device ID); its open
  // transports report removal. False when it was not configured.
  bool RemoveCamera(const std::string& addressOrDeviceId);
  // The device IDs of every configured address, reachable or not, in the
  // order added.
  std::vector<std::string> Cameras() const;

 private:
  struct Entry {
    std::shared_ptr<PtpIpCamera> camera;
    bool added = false;        // by AddCamera
    bool environment = false;  // by LUMACORD_PTPIP_CAMERAS
  };
  std::shared_ptr<PtpIpCamera> Find(const std::string& deviceId) const;
  std::string Add(const std::string& address, bool fromEnvironment);
  void ReadEnvironment();

  const PtpIpBackendOptions options_;
  mutable std::mutex mutex_;
  std::vector<std::string> order_;  // device IDs as added
  std::map<std::string, Entry> entries_;
};

// The host's GUID towards cameras: derived from the machine ID (not
// revealing it), the same on every run; random per process when the
// machine has no ID.
ptpip::Guid HostGuid();
// The host's name towards cameras (its host name).
std::string HostName();

// The process-wide backend, registered when the library loads; it reads
// LUMACORD_PTPIP_CAMERAS.
std::shared_ptr<PtpIpBackend> DefaultPtpIpBackend();
// AddPtpIpCamera, RemovePtpIpCamera and PtpIpCameras (lumacord/Transports.h)
// are AddCamera, RemoveCamera and Cameras of this backend.

}  // namespace lumacord::transport
