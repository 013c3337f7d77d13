#include "ManagerFixture.h"

#include <algorithm>
#include <ostream>

#include "lumacord/platform/Thread.h"

namespace lumacord::test {

std::vector<std::string> TestManager::DeviceIds() const {
  std::vector<std::string> ids;
  POSITION pos = m_mapDevices.GetStartPosition();
  while (pos != nullptr) {
    CString key;
    CObject* object = nullptr;
    m_mapDevices.GetNextAssoc(pos, key, object);
    ids.push_back(key.str());
  }
  return ids;
}

BEGIN_MESSAGE_MAP(HostWindow, CWnd)
  ON_MESSAGE(WM_CAMERA_NOTIFY, OnCameraNotify)
END_MESSAGE_MAP()

HostWindow::HostWindow() { CreateEx(0, AfxRegisterWndClass(0), "host", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr); }
HostWindow::~HostWindow() { DestroyWindow(); }

LRESULT HostWindow::OnCameraNotify(WPARAM wParam, LPARAM lParam) {
  received.emplace_back(wParam, lParam);
  return 0;
}

std::ostream& operator<<(std::ostream& out, const CallbackCall& call) {
  return out << "{" << call.which << " '" << call.deviceId << "' '" << call.path << "'}";
}

namespace callbacks {
namespace {
std::mutex g_lock;
std::vector<CallbackCall> g_calls;
void Record(const char* which, const char* id, const char* path) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.push_back({which, id != nullptr ? id : "(null)", path != nullptr ? path : ""});
}
}  // namespace

std::vector<CallbackCall> Calls() {
  std::lock_guard<std::mutex> guard(g_lock);
  return g_calls;
}
void Clear() {
  std::lock_guard<std::mutex> guard(g_lock);
  g_calls.clear();
}
size_t Count(const std::string& which) {
  std::lock_guard<std::mutex> guard(g_lock);
  return static_cast<size_t>(
      std::count_if(g_calls.begin(), g_calls.end(), [&](const CallbackCall& c) { return c.which == which; }));
}
void AddA(const char* id, const char* path) { Record("A:add", id, path); }
void ConnectedA(const char* id) { Record("A:connected", id, nullptr); }
void DisconnectedA(const char* id) { Record("A:disconnected", id, nullptr); }
void AddB(const char* id, const char* path) { Record("B:add", id, path); }
void ConnectedB(const char* id) { Record("B:connected", id, nullptr); }
void DisconnectedB(const char* id) { Record("B:disconnected", id, nullptr); }
}  // namespace callbacks

void ManagerTest::SetUp() {
  m_clock = std::make_unique<platform::ScopedFastClock>(0.0, 1.0, [this](DWORD ms) {
    std::lock_guard<std::mutex> guard(m_sleepLock);
    m_sleeps.push_back(ms);
  });
  sim::Bus::Instance().UnplugAll();
  callbacks::Clear();
  m_backend = std::make_shared<FakeBackend>();
  transport::RegisterTransportBackend(m_backend);
  m_host = std::make_unique<HostWindow>();
  m_manager = std::make_unique<TestManager>();
  ASSERT_TRUE(m_manager->Initialize(m_host->GetSafeHwnd()));
}

void ManagerTest::TearDown() {
  platform::Clock::SetWaitScale(1.0);
  for (auto& gate : m_gates) gate->Open();
  m_manager->Terminate();
  m_manager.reset();
  if (m_restoreDeviceManager) RestoreDeviceManagerClass();
  transport::UnregisterTransportBackend(m_backend.get());
  sim::Bus::Instance().UnplugAll();
  Drain();
  m_host.reset();
  m_clock.reset();
}

void ManagerTest::UseCallbacksA() {
  m_manager->_SetAddItemCallback(callbacks::AddA);
  m_manager->_SetConnectedCallback(callbacks::ConnectedA);
  m_manager->_SetDisConnectedCallback(callbacks::DisconnectedA);
}

void ManagerTest::Drain() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

bool ManagerTest::PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  const ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    Drain();
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 100)),
                              QS_ALLINPUT);
  }
}

std::shared_ptr<sim::Camera> ManagerTest::PlugCamera(const std::string& model, int port) {
  auto camera = sim::Camera::Create(model);
  EXPECT_FALSE(sim::Bus::Instance().Plug(camera, port).empty());
  return camera;
}

std::string ManagerTest::PlugAndConnect(const std::string& model) {
  auto camera = PlugCamera(model);
  const std::string id = sim::Bus::Instance().DeviceIdOf(*camera);
  const size_t before = callbacks::Count("A:connected");
  EXPECT_TRUE(PumpUntil([&] { return callbacks::Count("A:connected") > before; })) << "no connection of " << id;
  return id;
}

CameraDevice* ManagerTest::Device(const std::string& id) { return m_manager->FindDevice(id.c_str()); }

size_t ManagerTest::HostNotices(WPARAM wParam, LPARAM lParam) {
  return static_cast<size_t>(std::count(m_host->received.begin(), m_host->received.end(),
                                        std::make_pair(wParam, lParam)));
}

size_t ManagerTest::SleepsOf(DWORD ms) {
  std::lock_guard<std::mutex> guard(m_sleepLock);
  return static_cast<size_t>(std::count(m_sleeps.begin(), m_sleeps.end(), ms));
}

void ManagerTest::ClearSleeps() {
  std::lock_guard<std::mutex> guard(m_sleepLock);
  m_sleeps.clear();
}

std::shared_ptr<Gate> ManagerTest::NewGate() {
  auto gate = std::make_shared<Gate>();
  m_gates.push_back(gate);
  return gate;
}

}  // namespace lumacord::test
