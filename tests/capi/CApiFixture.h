// Tests of the flat C interface: they drive the library through
// lumacord_c.h alone; the simulator, the platform clock and the odd platform
// post only set the scene.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "lumacord/lumacord_c.h"
#include "lumacord/platform/Clock.h"
#include "sim/Camera.h"

namespace lumacord::test {

// A message that reached a host window's procedure.
struct WindowMessage {
  unsigned int message;
  uintptr_t wParam;
  intptr_t lParam;
  bool operator==(const WindowMessage&) const = default;
};
std::ostream& operator<<(std::ostream& out, const WindowMessage& m);

// What the host saw: window messages and callback calls, in order.
struct HostLog {
  std::vector<WindowMessage> messages;
  std::vector<std::string> connected, disconnected;
  std::vector<std::pair<std::string, std::string>> added;  // device ID, path
};

class CApiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The procedure of windows made by the tests: records into the HostLog
  // given as context.
  static intptr_t Record(void* context, lumacord_hwnd window, unsigned int message, uintptr_t wParam,
                         intptr_t lParam);
  // The log the callbacks below write to.
  static HostLog& Log();
  static void OnAdded(const char* deviceId, const char* filePath);
  static void OnConnected(const char* deviceId);
  static void OnDisconnected(const char* deviceId);

  // Pumps the test thread's messages (lumacord_pump_messages) until done()
  // or 30 s passed.
  static bool PumpUntil(const std::function<bool()>& done);
  std::shared_ptr<sim::Camera> Plug(const std::string& model);
  std::string NewFolder(const std::string& name);

  std::unique_ptr<platform::ScopedFastClock> m_clock;
  std::string m_scratch;
};

// A manager initialized on the test thread with one simulated camera of
// `model` connected: m_id is its device ID.
class CApiCameraTest : public CApiTest {
 protected:
  explicit CApiCameraTest(std::string model = "VARKO P5313") : m_model(std::move(model)) {}
  void SetUp() override;
  void TearDown() override;

  lumacord_manager* m_manager = nullptr;
  std::shared_ptr<sim::Camera> m_camera;
  std::string m_id;

 private:
  std::string m_model;
};

}  // namespace lumacord::test
