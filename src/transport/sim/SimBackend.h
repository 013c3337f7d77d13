// The `sim` backend: the cameras plugged into the simulated bus
// (lumacord::sim::Bus::Instance()), reached in-process.
//
// Cameras appear through the bus's API or through the environment variable
// LUMACORD_SIM_CAMERAS, a list of model strings separated by ';' that is read
// whenever a device manager refreshes its list: each entry is plugged in
// once (at the lowest free port), not again on later refreshes; an entry
// added to the variable later is plugged in at the next refresh. Device IDs
// are the bus's ("sim:portN"), stable per port. Plugging a camera in posts
// the device-arrival broadcast; unplugging it removes it from the list and
// ends its open connections (they report removal).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "transport/TransportBackend.h"

namespace lumacord::sim {
class Camera;
}

namespace lumacord::transport {

class SimSessions;

class SimBackend : public TransportBackend {
 public:
  SimBackend();
  ~SimBackend() override;

  const char* Name() const override { return "sim"; }
  void Refresh() override;
  std::vector<DeviceDescription> Enumerate() override;
  std::optional<DeviceDescription> Describe(const std::string& deviceId) override;
  std::unique_ptr<PtpTransport> Connect(const std::string& deviceId) override;

 private:
  std::shared_ptr<SimSessions> sessions_;
  int busListener_ = 0;
  std::mutex envMutex_;
  std::map<std::string, int> pluggedFromEnvironment_;  // model -> entries already plugged
};

// A transport to one simulated camera (what SimBackend::Connect makes).
std::unique_ptr<PtpTransport> MakeSimTransport(const std::string& deviceId, std::shared_ptr<sim::Camera> camera,
                                               std::shared_ptr<SimSessions> sessions);
// The session bookkeeping the backend's transports share.
std::shared_ptr<SimSessions> MakeSimSessions();

}  // namespace lumacord::transport
