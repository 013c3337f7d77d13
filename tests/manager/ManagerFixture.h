// A CameraManager on the test's thread (the host thread), with a host
// window, recorded callbacks, simulated cameras on the bus and a test
// backend for devices the simulator does not make.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "FakeDevices.h"
#include "lumacord/CameraManager.h"
#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Window.h"
#include "manager/RecvWnd.h"
#include "sim/Bus.h"
#include "sim/Camera.h"

namespace lumacord::test {

// Reaches the manager's protected parts.
class TestManager : public CameraManager {
 public:
  using CameraManager::ClearCameraDeviceList;
  using CameraManager::EnumCameras;
  using CameraManager::FindDevice;
  using CameraManager::FindDevices;
  using CameraManager::IsConnect;
  using CameraManager::m_hHostWnd;
  using CameraManager::m_mapDevices;
  using CameraManager::m_pDeviceManager;
  using CameraManager::m_pRecvWnd;
  using CameraManager::PostDeviceCommand;
  using CameraManager::PostThreadMessageA;
  using CameraManager::RemoveCameraDeviceObject;

  HWND RecvHwnd() const { return m_pRecvWnd != nullptr ? m_pRecvWnd->GetSafeHwnd() : nullptr; }
  std::vector<std::string> DeviceIds() const;
};

// Records the WM_CAMERA_NOTIFY the manager posts to the host.
class HostWindow : public CWnd {
 public:
  HostWindow();
  ~HostWindow() override;
  LRESULT OnCameraNotify(WPARAM wParam, LPARAM lParam);
  std::vector<std::pair<WPARAM, LPARAM>> received;

 protected:
  DECLARE_MESSAGE_MAP()
};

// One host callback call.
struct CallbackCall {
  std::string which;  // "A:add", "A:connected", "A:disconnected" (A or B: the set of callbacks)
  std::string deviceId;
  std::string path;
  bool operator==(const CallbackCall&) const = default;
};
std::ostream& operator<<(std::ostream& out, const CallbackCall& call);

// Two sets of callbacks that record into one log.
namespace callbacks {
std::vector<CallbackCall> Calls();
void Clear();
size_t Count(const std::string& which);
void AddA(const char* id, const char* path);
void ConnectedA(const char* id);
void DisconnectedA(const char* id);
void AddB(const char* id, const char* path);
void ConnectedB(const char* id);
void DisconnectedB(const char* id);
}  // namespace callbacks

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Installs callback set A through the typed setters.
  void UseCallbacksA();
  // Dispatches the test thread's messages until done() or 30 s (real) passed.
  bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = 30000);
  // Dispatches what is queued now.
  void Drain();
  std::shared_ptr<sim::Camera> PlugCamera(const std::string& model = "VARKO P5313", int port = -1);
  // Plugs a camera and pumps until the arrival connected it.
  std::string PlugAndConnect(const std::string& model = "VARKO P5313");
  CameraDevice* Device(const std::string& id);
  size_t HostNotices(WPARAM wParam, LPARAM lParam);
  // Sleeps requested since the last ClearSleeps, of this duration.
  size_t SleepsOf(DWORD ms);
  void ClearSleeps();
  // Every gate is opened before the manager terminates.
  std::shared_ptr<Gate> NewGate();

  std::unique_ptr<platform::ScopedFastClock> m_clock;
  std::unique_ptr<HostWindow> m_host;
  std::unique_ptr<TestManager> m_manager;
  std::shared_ptr<FakeBackend> m_backend;
  std::vector<std::shared_ptr<Gate>> m_gates;
  bool m_restoreDeviceManager = false;

 private:
  std::mutex m_sleepLock;
  std::vector<DWORD> m_sleeps;
};

}  // namespace lumacord::test
