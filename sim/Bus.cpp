/*
 * Maps port numbers to cameras under one mutex; lookups by device ID first parse the ID back into
 * a port. Plug and Unplug change the map under the lock and call the listeners from a copied list
 * after releasing it, so a listener may call back into the bus. The camera's removed flag is
 * cleared before it enters the map and set after it has left.
 */
#include "sim/Bus.h"

#include <cstdlib>

#include "sim/Camera.h"

namespace lumacord::sim {

namespace {
constexpr const char* kPrefix = "sim:port";
constexpr int kMaxPort = 127;
}  // namespace

Bus& Bus::Instance() {
  static Bus bus;
  return bus;
}

std::string Bus::DeviceIdForPort(int port) { return kPrefix + std::to_string(port); }

int Bus::PortOf(const std::string& deviceId) {
  const std::string prefix = kPrefix;
  if (deviceId.compare(0, prefix.size(), prefix) != 0 || deviceId.size() == prefix.size()) return -1;
  int port = 0;
  for (size_t i = prefix.size(); i < deviceId.size(); ++i) {
    const char c = deviceId[i];
    // The limit is tested before multiplying, so port can reach at most 1279 (127, then a 9) and a
    // long run of digits cannot overflow.
    if (c < '0' || c > '9' || port > kMaxPort) return -1;
    port = port * 10 + (c - '0');
  }
  // Comparing with the rebuilt ID rejects leading zeros: "sim:port07" parses to 7, but port 7 is
  // "sim:port7".
  return port >= 1 && port <= kMaxPort && deviceId == DeviceIdForPort(port) ? port : -1;
}

std::string Bus::Plug(std::shared_ptr<Camera> camera, int port) {
  if (!camera) return {};
  std::string id;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [p, plugged] : ports_) {
      if (plugged == camera) return {};
    }
    if (port == -1) {
      // With all 127 ports taken the search stops at 128, which the range check below turns into
      // an empty ID.
      port = 1;
      while (ports_.count(port)) ++port;
    }
    if (port < 1 || port > kMaxPort || ports_.count(port)) return {};
    camera->SetRemoved(false);
    ports_[port] = camera;
    id = DeviceIdForPort(port);
  }
  Notify(id, true);
  return id;
}

bool Bus::Unplug(const std::string& deviceId) {
  std::shared_ptr<Camera> camera;
  {
    std::lock_guard lock(mutex_);
    auto it = ports_.find(PortOf(deviceId));
    if (it == ports_.end()) return false;
    // The moved pointer keeps the camera alive past the erase. Of two racing callers only one
    // finds the entry and notifies.
    camera = std::move(it->second);
    ports_.erase(it);
  }
  camera->SetRemoved(true);
  Notify(deviceId, false);
  return true;
}

bool Bus::Unplug(const Camera& camera) {
  const std::string id = DeviceIdOf(camera);
  return !id.empty() && Unplug(id);
}

void Bus::UnplugAll() {
  // DeviceIds returns a copy, so its lock is released before Unplug takes it.
  for (const std::string& id : DeviceIds()) Unplug(id);
}

std::shared_ptr<Camera> Bus::Find(const std::string& deviceId) const {
  std::lock_guard lock(mutex_);
  auto it = ports_.find(PortOf(deviceId));
  return it == ports_.end() ? nullptr : it->second;
}

std::string Bus::DeviceIdOf(const Camera& camera) const {
  std::lock_guard lock(mutex_);
  for (const auto& [port, plugged] : ports_) {
    if (plugged.get() == &camera) return DeviceIdForPort(port);
  }
  return {};
}

std::vector<std::string> Bus::DeviceIds() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> ids;
  for (const auto& [port, camera] : ports_) ids.push_back(DeviceIdForPort(port));
  return ids;
}

int Bus::AddListener(std::function<void(const std::string& deviceId, bool plugged)> listener) {
  std::lock_guard lock(mutex_);
  const int token = nextToken_++;
  listeners_[token] = std::move(listener);
  return token;
}

void Bus::RemoveListener(int token) {
  std::lock_guard lock(mutex_);
  listeners_.erase(token);
}

void Bus::Notify(const std::string& deviceId, bool plugged) {
  std::vector<std::function<void(const std::string&, bool)>> listeners;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [token, listener] : listeners_) listeners.push_back(listener);
  }
  for (const auto& listener : listeners) listener(deviceId, plugged);
}

}  // namespace lumacord::sim
