// The whole library on the test's thread as the host thread: a
// CameraManager with a host window and recorded callbacks, simulated cameras
// on a bus (the simulator's, or one a fixture brings: the USB tests plug the
// same cameras into an emulated USB bus), a scratch folder for downloads, and
// a watchdog that ends the program when a host call does not return within
// its bound.
//
// Sleeps of the library run instantly (the platform clock); waits keep their
// real timeouts, so nothing here depends on the machine's speed except the
// watchdog's bound, which only a hang exceeds.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lumacord/CameraManager.h"
#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Window.h"
#include "sim/Bus.h"
#include "sim/Camera.h"

namespace lumacord::test {

// How long one host call may take before it counts as hung. Far above what
// any call needs (sleeps are instant), so only a hang reaches it.
constexpr DWORD kHostCallBoundMs = 60000;

// Ends the program, naming the operation, when an armed operation does not
// disarm within its bound. One operation at a time (the host thread's).
class Watchdog {
 public:
  Watchdog();
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
  void Arm(const std::string& what, DWORD boundMs);
  void Disarm();

 private:
  void Run();
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::string m_what;
  std::optional<std::chrono::steady_clock::time_point> m_deadline;
  bool m_stop = false;
  std::thread m_thread;
};

// What the host callbacks received (they run on the host thread).
struct HostEvents {
  std::vector<std::pair<std::string, std::string>> added;  // device ID, file path
  std::vector<std::string> connected;
  std::vector<std::string> disconnected;
  size_t Connected(const std::string& id) const;
  size_t Disconnected(const std::string& id) const;
};
HostEvents& RecordedHostEvents();

// Where a test's cameras are plugged in.
class CameraBus {
 public:
  virtual ~CameraBus() = default;
  // Plugs the camera in at `port` (-1: the lowest free one): its device ID,
  // empty when it could not be plugged in.
  virtual std::string Plug(const std::shared_ptr<sim::Camera>& camera, int port) = 0;
  // Pulls out the camera with this ID; false when none was plugged in.
  virtual bool Unplug(const std::string& id) = 0;
  // Whether the camera is plugged in now.
  virtual bool Plugged(const sim::Camera& camera) = 0;
  virtual void UnplugAll() = 0;
};

// The simulator's bus (the sim backend's cameras).
CameraBus& SimulatorBus();

// Receives the manager's WM_CAMERA_NOTIFY to the host.
class HostWindow : public CWnd {
 public:
  HostWindow();
  ~HostWindow() override;
  LRESULT OnCameraNotify(WPARAM wParam, LPARAM lParam);

 protected:
  DECLARE_MESSAGE_MAP()
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs one host call under the watchdog and returns its result.
  template <class Call>
  auto Within(const std::string& what, Call&& call, DWORD boundMs = kHostCallBoundMs) {
    m_watchdog.Arm(what, boundMs);
    auto result = call();
    m_watchdog.Disarm();
    return result;
  }
  // Dispatches the host thread's messages (callbacks, arrivals) queued now.
  void Pump();
  // Dispatches until done() or the (real) timeout; false on timeout.
  bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs = kHostCallBoundMs);

  // The bus the cameras are plugged into.
  virtual CameraBus& Bus() { return SimulatorBus(); }

  // Plugs a camera (at `port`, -1 the lowest free one) and returns its ID;
  // the arrival connects it once the host pumps.
  std::string Plug(const std::shared_ptr<sim::Camera>& camera, int port = -1);
  // Plugs and pumps until the connected callback named the camera.
  std::string PlugAndConnect(const std::shared_ptr<sim::Camera>& camera, int port = -1);
  // A new folder below the scratch folder's download area, ending in '/'.
  std::string NewFolder(const std::string& name);

  std::unique_ptr<platform::ScopedFastClock> m_clock;
  std::unique_ptr<HostWindow> m_host;
  std::unique_ptr<CameraManager> m_manager;
  Watchdog m_watchdog;
  // Scratch: m_root/outside is never written by the library; downloads go
  // below m_downloads, deep enough that a name climbing out of its folder
  // would still land inside m_root and be found.
  std::filesystem::path m_root;
  std::filesystem::path m_downloads;
};

}  // namespace lumacord::test
