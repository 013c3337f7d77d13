// The backend registry and arrival notification.
#include "transport/TransportBackend.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>

#include "lumacord/platform/DeviceNotify.h"

namespace lumacord::transport {
namespace {

struct Registry {
  std::mutex mutex;
  std::vector<std::shared_ptr<TransportBackend>> backends;
  std::map<int, std::function<void(const std::string&)>> arrivalListeners;
  int nextToken = 1;
};

Registry& registry() {
  static Registry* r = new Registry;  // never destroyed: backends may unregister during exit
  return *r;
}

}  // namespace

void RegisterTransportBackend(std::shared_ptr<TransportBackend> backend) {
  if (!backend) return;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  if (std::find(r.backends.begin(), r.backends.end(), backend) == r.backends.end()) {
    r.backends.push_back(std::move(backend));
  }
}

bool UnregisterTransportBackend(const TransportBackend* backend) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  auto it = std::find_if(r.backends.begin(), r.backends.end(), [&](const auto& b) { return b.get() == backend; });
  if (it == r.backends.end()) return false;
  r.backends.erase(it);
  return true;
}

std::vector<std::shared_ptr<TransportBackend>> TransportBackends() {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  return r.backends;
}

std::vector<UnusableCamera> UnusableCameras() {
  std::vector<UnusableCamera> unusable;
  for (const std::shared_ptr<TransportBackend>& backend : TransportBackends()) {
    std::vector<UnusableCamera> more = backend->Unusable();
    unusable.insert(unusable.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return unusable;
}

void NotifyDeviceArrival(const std::string& deviceId) {
  platform::BroadcastDeviceArrival();  // WM_DEVICECHANGE / DBT_DEVICEARRIVAL to every registered window
  std::vector<std::function<void(const std::string&)>> listeners;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.mutex);
    for (const auto& entry : r.arrivalListeners) listeners.push_back(entry.second);
  }
  for (const auto& listener : listeners) listener(deviceId);
}

int AddDeviceArrivalListener(std::function<void(const std::string& deviceId)> listener) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  int token = r.nextToken++;
  r.arrivalListeners.emplace(token, std::move(listener));
  return token;
}

void RemoveDeviceArrivalListener(int token) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.mutex);
  r.arrivalListeners.erase(token);
}

}  // namespace lumacord::transport
