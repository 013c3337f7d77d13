// The simulated bus that cameras are plugged into.
//
// A bus has numbered ports (1, 2, ...). A camera plugged into port N has the
// device ID "sim:portN", the same every time a camera is plugged into that
// port. Unplugging marks the camera removed (its transactions then fail at
// the link) and tells the listeners.
//
// Threads: any thread may call any member. Listeners run on the calling
// thread, outside the bus's lock, after the change is visible through
// DeviceIds/Find.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumacord::sim {

class Camera;

class Bus {
 public:
  // The process-wide bus the `sim` backend presents.
  static Bus& Instance();
  Bus() = default;
  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // Plugs a camera into `port` (-1 = lowest free port) and returns its device
  // ID; empty when the port is taken, invalid, or the camera is already
  // plugged in. The camera's removed state is cleared and its session ended.
  std::string Plug(std::shared_ptr<Camera> camera, int port = -1);
  // Unplugs; listeners hear (deviceId, false). False when nothing is there.
  bool Unplug(const std::string& deviceId);
  // Unplugs the camera wherever it is plugged in (used by removal faults).
  bool Unplug(const Camera& camera);
  void UnplugAll();
  std::shared_ptr<Camera> Find(const std::string& deviceId) const;
  // The device ID of a plugged camera; empty when it is not plugged in.
  std::string DeviceIdOf(const Camera& camera) const;
  std::vector<std::string> DeviceIds() const;  // in port order

  int AddListener(std::function<void(const std::string& deviceId, bool plugged)> listener);
  void RemoveListener(int token);

  static std::string DeviceIdForPort(int port);
  static int PortOf(const std::string& deviceId);  // -1 when not a sim device ID

 private:
  void Notify(const std::string& deviceId, bool plugged);

  mutable std::mutex mutex_;
  std::map<int, std::shared_ptr<Camera>> ports_;
  std::map<int, std::function<void(const std::string&, bool)>> listeners_;
  int nextToken_ = 1;
};

}  // namespace lumacord::sim
