#include "transport/ptpip/backend/PtpIpBackend.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

namespace lumacord::transport {
namespace {

// The ';'-separated entries of LUMACORD_PTPIP_CAMERAS (blank ones included;
// parsing skips them).
std::vector<std::string> EnvironmentEntries() {
  std::vector<std::string> entries;
  if (const char* value = std::getenv("LUMACORD_PTPIP_CAMERAS")) {
    std::istringstream list(value);
    for (std::string entry; std::getline(list, entry, ';');) entries.push_back(entry);
  }
  return entries;
}

// Two 64-bit FNV-1a hashes of the text with different offsets.
ptpip::Guid GuidFromText(const std::string& text) {
  uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
  for (unsigned char c : text) {
    a = (a ^ c) * 0x100000001b3ull;
    b = (b ^ c) * 0x100000001b3ull;
  }
  ptpip::Guid guid;
  for (int i = 0; i < 8; ++i) {
    guid.bytes[i] = static_cast<uint8_t>(a >> (8 * i));
    guid.bytes[8 + i] = static_cast<uint8_t>(b >> (8 * i));
  }
  return guid;
}

PtpIpBackendOptions WithHostIdentity(PtpIpBackendOptions options) {
  if (options.link.friendlyName.empty()) options.link.friendlyName = HostName();
  if (options.link.guid == ptpip::Guid{}) options.link.guid = HostGuid();
  return options;
}

[[maybe_unused]] const bool registered = [] {
  RegisterTransportBackend(DefaultPtpIpBackend());
  return true;
}();

}  // namespace

ptpip::Guid HostGuid() {
  static const ptpip::Guid guid = [] {
    std::ifstream file("/etc/machine-id");
    std::string id;
    if (file >> id && !id.empty()) return GuidFromText("lumacord PTP/IP initiator " + id);
    std::random_device random;
    ptpip::Guid g;
    for (auto& b : g.bytes) b = static_cast<uint8_t>(random());
    return g;
  }();
  return guid;
}

std::string HostName() {
  char name[256] = "";
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "lumacord";
  return name;
}

PtpIpBackend::PtpIpBackend(PtpIpBackendOptions options) : options_(WithHostIdentity(std::move(options))) {}

PtpIpBackend::~PtpIpBackend() {
  std::map<std::string, Entry> entries;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    entries.swap(entries_);
    order_.clear();
  }
  for (auto& [id, entry] : entries) entry.camera->Retire();
}

std::string PtpIpBackend::Add(const std::string& address, bool fromEnvironment) {
  std::optional<PtpIpAddress> parsed = ParsePtpIpAddress(address);
  if (!parsed) return {};
  const std::string id = PtpIpDeviceId(*parsed);
  std::shared_ptr<PtpIpCamera> started;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) {
      Entry entry;
      entry.camera = std::make_shared<PtpIpCamera>(*parsed, options_.link, options_.checkInterval);
      it = entries_.emplace(id, std::move(entry)).first;
      order_.push_back(id);
      started = it->second.camera;
    }
    (fromEnvironment ? it->second.environment : it->second.added) = true;
  }
  if (started) started->StartWatching();
  return id;
}

std::string PtpIpBackend::AddCamera(const std::string& address) { return Add(address, false); }

bool PtpIpBackend::RemoveCamera(const std::string& addressOrDeviceId) {
  std::string id = addressOrDeviceId;
  if (id.rfind("ptpip:", 0) != 0) {
    std::optional<PtpIpAddress> parsed = ParsePtpIpAddress(addressOrDeviceId);
    if (!parsed) return false;
    id = PtpIpDeviceId(*parsed);
  }
  std::shared_ptr<PtpIpCamera> retired;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = entries_.find(id);
    if (it == entries_.end()) return false;
    retired = std::move(it->second.camera);
    entries_.erase(it);
    order_.erase(std::remove(order_.begin(), order_.end(), id), order_.end());
  }
  retired->Retire();
  return true;
}

std::vector<std::string> PtpIpBackend::Cameras() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return order_;
}

void PtpIpBackend::ReadEnvironment() {
  std::set<std::string> named;
  for (const std::string& entry : EnvironmentEntries()) {
    const std::string id = Add(entry, true);
    if (!id.empty()) named.insert(id);
  }
  std::vector<std::shared_ptr<PtpIpCamera>> retired;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      Entry& entry = it->second;
      if (entry.environment && named.count(it->first) == 0) {
        entry.environment = false;
        if (!entry.added) {
          retired.push_back(std::move(entry.camera));
          order_.erase(std::remove(order_.begin(), order_.end(), it->first), order_.end());
          it = entries_.erase(it);
          continue;
        }
      }
      ++it;
    }
  }
  for (const auto& camera : retired) camera->Retire();
}

void PtpIpBackend::Refresh() {
  if (options_.readEnvironment) ReadEnvironment();
  std::vector<std::shared_ptr<PtpIpCamera>> cameras;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const std::string& id : order_) cameras.push_back(entries_.at(id).camera);
  }
  for (const auto& camera : cameras) camera->WaitForFirstCheck();
}

std::vector<DeviceDescription> PtpIpBackend::Enumerate() {
  std::vector<std::shared_ptr<PtpIpCamera>> cameras;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (const std::string& id : order_) cameras.push_back(entries_.at(id).camera);
  }
  std::vector<DeviceDescription> devices;
  for (const auto& camera : cameras) {
    if (auto description = camera->Description()) devices.push_back(std::move(*description));
  }
  return devices;
}

std::shared_ptr<PtpIpCamera> PtpIpBackend::Find(const std::string& deviceId) const {
  std::lock_guard<std::mutex> guard(mutex_);
  auto it = entries_.find(deviceId);
  return it == entries_.end() ? nullptr : it->second.camera;
}

std::optional<DeviceDescription> PtpIpBackend::Describe(const std::string& deviceId) {
  std::shared_ptr<PtpIpCamera> camera = Find(deviceId);
  if (!camera) return std::nullopt;
  return camera->Description();
}

std::unique_ptr<PtpTransport> PtpIpBackend::Connect(const std::string& deviceId) {
  std::shared_ptr<PtpIpCamera> camera = Find(deviceId);
  if (!camera || !camera->Description()) return nullptr;
  return MakePtpIpTransport(std::move(camera));
}

std::shared_ptr<PtpIpBackend> DefaultPtpIpBackend() {
  // Never destroyed: its cameras' threads may still run while the process exits.
  static auto* backend = new std::shared_ptr<PtpIpBackend>(std::make_shared<PtpIpBackend>([] {
    PtpIpBackendOptions options;
    options.readEnvironment = true;
    return options;
  }()));
  return *backend;
}

std::string AddPtpIpCamera(const std::string& address) { return DefaultPtpIpBackend()->AddCamera(address); }

bool RemovePtpIpCamera(const std::string& addressOrDeviceId) {
  return DefaultPtpIpBackend()->RemoveCamera(addressOrDeviceId);
}

std::vector<std::string> PtpIpCameras() { return DefaultPtpIpBackend()->Cameras(); }

}  // namespace lumacord::transport
