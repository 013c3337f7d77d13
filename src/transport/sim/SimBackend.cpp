#include "transport/sim/SimBackend.h"

#include <cstdlib>
#include <vector>

#include "sim/Bus.h"
#include "sim/Camera.h"

namespace lumacord::transport {
namespace {

std::vector<std::string> ModelsInEnvironment() {
  std::vector<std::string> models;
  const char* value = std::getenv("LUMACORD_SIM_CAMERAS");
  if (value == nullptr) return models;
  std::string list(value);
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(start, end - start);
    size_t first = entry.find_first_not_of(" \t");
    size_t last = entry.find_last_not_of(" \t");
    if (first != std::string::npos) models.push_back(entry.substr(first, last - first + 1));
    start = end + 1;
  }
  return models;
}

// Registers the backend when the library loads.
[[maybe_unused]] const bool registered = [] {
  RegisterTransportBackend(std::make_shared<SimBackend>());
  return true;
}();

}  // namespace

SimBackend::SimBackend() : sessions_(MakeSimSessions()) {
  busListener_ = sim::Bus::Instance().AddListener([](const std::string& deviceId, bool plugged) {
    if (plugged) NotifyDeviceArrival(deviceId);
  });
}

SimBackend::~SimBackend() { sim::Bus::Instance().RemoveListener(busListener_); }

void SimBackend::Refresh() {
  std::lock_guard<std::mutex> guard(envMutex_);
  std::map<std::string, int> wanted;
  for (const std::string& model : ModelsInEnvironment()) {
    if (++wanted[model] <= pluggedFromEnvironment_[model]) continue;
    std::shared_ptr<sim::Camera> camera = sim::Camera::Create(model);
    if (camera && !sim::Bus::Instance().Plug(camera).empty()) ++pluggedFromEnvironment_[model];
  }
}

std::vector<DeviceDescription> SimBackend::Enumerate() {
  std::vector<DeviceDescription> devices;
  for (const std::string& id : sim::Bus::Instance().DeviceIds()) {
    if (auto description = Describe(id)) devices.push_back(std::move(*description));
  }
  return devices;
}

std::optional<DeviceDescription> SimBackend::Describe(const std::string& deviceId) {
  std::shared_ptr<sim::Camera> camera = sim::Bus::Instance().Find(deviceId);
  if (!camera) return std::nullopt;
  ptp::DeviceInfo info = camera->DeviceInfo();
  DeviceDescription d;
  d.deviceId = deviceId;
  d.deviceType = sim::Camera::kDeviceType;
  d.protocol = sim::Camera::Protocol();
  d.model = camera->ModelString();
  d.manufacturer = info.manufacturer;
  d.serialNumber = info.serialNumber;
  d.friendlyName = d.model;
  return d;
}

std::string PlugSimulatedCamera(const std::string& model) {
  if (model.empty()) return {};
  return sim::Bus::Instance().Plug(sim::Camera::Create(model));
}

bool UnplugSimulatedCamera(const std::string& deviceId) { return sim::Bus::Instance().Unplug(deviceId); }

std::unique_ptr<PtpTransport> SimBackend::Connect(const std::string& deviceId) {
  std::shared_ptr<sim::Camera> camera = sim::Bus::Instance().Find(deviceId);
  if (!camera || camera->Removed()) return nullptr;
  return MakeSimTransport(deviceId, std::move(camera), sessions_);
}

}  // namespace lumacord::transport
