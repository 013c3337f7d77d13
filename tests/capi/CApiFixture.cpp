#include "CApiFixture.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "sim/Bus.h"

namespace lumacord::test {

void CApiTest::SetUp() {
  m_clock = std::make_unique<platform::ScopedFastClock>();
  sim::Bus::Instance().UnplugAll();
  Log() = HostLog{};
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  m_scratch = (std::filesystem::temp_directory_path() /
               ("lumacord-capi-" + std::to_string(getpid()) + "-" + test->name()))
                  .string();
  std::filesystem::remove_all(m_scratch);
  std::filesystem::create_directories(m_scratch);
}

void CApiTest::TearDown() {
  sim::Bus::Instance().UnplugAll();
  lumacord_dispatch_messages();
  m_clock.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_scratch, ignored);
}

intptr_t CApiTest::Record(void* context, lumacord_hwnd, unsigned int message, uintptr_t wParam, intptr_t lParam) {
  // The platform's own creation and destruction messages are not the host's.
  if (message >= LUMACORD_WM_CAMERA_NOTIFY) static_cast<HostLog*>(context)->messages.push_back({message, wParam, lParam});
  return 0;
}

std::ostream& operator<<(std::ostream& out, const WindowMessage& m) {
  return out << "{0x" << std::hex << m.message << " 0x" << m.wParam << std::dec << " " << m.lParam << "}";
}

HostLog& CApiTest::Log() {
  static HostLog log;
  return log;
}

void CApiTest::OnAdded(const char* deviceId, const char* filePath) { Log().added.emplace_back(deviceId, filePath); }
void CApiTest::OnConnected(const char* deviceId) { Log().connected.emplace_back(deviceId); }
void CApiTest::OnDisconnected(const char* deviceId) { Log().disconnected.emplace_back(deviceId); }

bool CApiTest::PumpUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (lumacord_pump_messages(100) < 0) return false;
  }
  return true;
}

std::shared_ptr<sim::Camera> CApiTest::Plug(const std::string& model) {
  auto camera = sim::Camera::Create(model);
  EXPECT_FALSE(sim::Bus::Instance().Plug(camera).empty());
  return camera;
}

std::string CApiTest::NewFolder(const std::string& name) {
  const std::string folder = m_scratch + "/" + name;
  std::filesystem::create_directories(folder);
  return folder;
}

namespace {
void CollectDeviceId(void* context, const char*, const char* id) {
  static_cast<std::vector<std::string>*>(context)->push_back(id);
}
}  // namespace

void CApiCameraTest::SetUp() {
  CApiTest::SetUp();
  m_manager = lumacord_manager_create();
  ASSERT_NE(m_manager, nullptr);
  ASSERT_EQ(lumacord_initialize(m_manager, nullptr), 1);
  m_camera = Plug(m_model);
  ASSERT_EQ(lumacord_connect(m_manager, 30000), 0);
  std::vector<std::string> ids;
  lumacord_get_device_names(m_manager, &CollectDeviceId, &ids);
  ASSERT_EQ(ids.size(), 1u);
  m_id = ids[0];
}

void CApiCameraTest::TearDown() {
  lumacord_terminate(m_manager);
  lumacord_manager_destroy(m_manager);
  CApiTest::TearDown();
}

}  // namespace lumacord::test
