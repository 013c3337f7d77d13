#include "FakeDevices.h"

#include "transport/PortableDevice.h"

namespace lumacord::test {

using transport::TransportStatus;

void Gate::Pass() {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_reached = true;
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return m_open; });
}

void Gate::Open() {
  std::lock_guard<std::mutex> guard(m_mutex);
  m_open = true;
  m_changed.notify_all();
}

bool Gate::Reached() {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_reached;
}

int FakeDevice::Openings() {
  std::lock_guard<std::mutex> guard(mutex);
  return openings;
}

namespace {

class FakeTransport : public transport::PtpTransport {
 public:
  explicit FakeTransport(std::shared_ptr<FakeDevice> device) : m_device(std::move(device)) {}

  TransportStatus OpenSession() override {
    std::function<TransportStatus(int)> policy;
    int opening;
    {
      std::lock_guard<std::mutex> guard(m_device->mutex);
      opening = ++m_device->openings;
      policy = m_device->onOpenSession;
    }
    return policy ? policy(opening) : TransportStatus::Ok;
  }

  TransportStatus Transact(const ptp::Request&, ptp::DataPhase, const transport::DataSource*, transport::DataSink*,
                           ptp::Response& response) override {
    if (m_device->transactGate) m_device->transactGate->Pass();
    response.code = ptp::rc::OK;
    response.params.clear();
    return TransportStatus::Ok;
  }

  void SetHandlers(std::function<void(const ptp::Event&)>, std::function<void()>) override {}
  void Close() override {}
  void Cancel() override {}

 private:
  std::shared_ptr<FakeDevice> m_device;
};

}  // namespace

std::shared_ptr<FakeDevice> FakeBackend::Add(const std::string& name) {
  auto device = std::make_shared<FakeDevice>();
  device->deviceId = "fake:" + name;
  std::lock_guard<std::mutex> guard(m_mutex);
  m_devices[device->deviceId] = device;
  return device;
}

transport::DeviceDescription FakeBackend::DescriptionOf(FakeDevice& device) {
  std::lock_guard<std::mutex> guard(device.mutex);
  transport::DeviceDescription d;
  d.deviceId = device.deviceId;
  d.deviceType = device.type;
  d.protocol = device.protocol;
  d.model = device.model;
  d.manufacturer = "TEST";
  return d;
}

std::vector<transport::DeviceDescription> FakeBackend::Enumerate() {
  std::lock_guard<std::mutex> guard(m_mutex);
  std::vector<transport::DeviceDescription> out;
  for (auto& [id, device] : m_devices) out.push_back(DescriptionOf(*device));
  return out;
}

std::optional<transport::DeviceDescription> FakeBackend::Describe(const std::string& deviceId) {
  std::lock_guard<std::mutex> guard(m_mutex);
  auto it = m_devices.find(deviceId);
  if (it == m_devices.end()) return std::nullopt;
  return DescriptionOf(*it->second);
}

std::unique_ptr<transport::PtpTransport> FakeBackend::Connect(const std::string& deviceId) {
  std::lock_guard<std::mutex> guard(m_mutex);
  auto it = m_devices.find(deviceId);
  if (it == m_devices.end()) return nullptr;
  return std::make_unique<FakeTransport>(it->second);
}

namespace {

class FailingDeviceManager : public platform::ComObject<IPortableDeviceManager, IID_IPortableDeviceManager> {
 public:
  explicit FailingDeviceManager(ListFailure failure) : m_failure(failure) {}
  HRESULT GetDevices(LPWSTR* ids, DWORD* count) override {
    if (count == nullptr) return E_POINTER;
    if (ids == nullptr) {
      if (m_failure == ListFailure::Count) return E_FAIL;
      *count = 1;  // claims one device, whose ID then cannot be read
      return S_OK;
    }
    *count = 0;
    return E_FAIL;
  }
  HRESULT RefreshDeviceList() override { return m_failure == ListFailure::Refresh ? E_FAIL : S_OK; }

 private:
  ListFailure m_failure;
};

}  // namespace

void InstallFailingDeviceManager(ListFailure failure) {
  platform::RegisterComClass(CLSID_PortableDeviceManager, [failure](REFIID riid, void** ppv) {
    return platform::NewComObject<FailingDeviceManager>(riid, ppv, failure);
  });
}

void RestoreDeviceManagerClass() {
  platform::RegisterComClass(CLSID_PortableDeviceManager, transport::CreatePortableDeviceManager);
}

}  // namespace lumacord::test
