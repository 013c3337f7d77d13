// A camera device on its real thread against a simulated camera, and a
// window on the test's thread that receives the device's notifications.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "lumacord/CameraDevice.h"
#include "lumacord/platform/Clock.h"
#include "lumacord/platform/Com.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Thread.h"
#include "lumacord/platform/Window.h"
#include "sim/Bus.h"
#include "sim/Camera.h"

namespace lumacord::test {

// The message that carries RunOnDeviceThread's work.
UINT RunOnDeviceThreadMessage();

// Adds RunOnDeviceThread to a device class (CameraDevice or a model class).
template <class Base>
class DeviceThreadRunner : public Base {
 public:
  // Runs fn on the device thread and returns once it has run.
  void RunOnDeviceThread(const std::function<void()>& fn) {
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::function<void()> task = [&] {
      fn();
      SetEvent(done);
    };
    ASSERT_TRUE(PostThreadMessageA(this->m_nThreadID, RunOnDeviceThreadMessage(), reinterpret_cast<WPARAM>(&task), 0));
    ASSERT_EQ(WaitForSingleObject(done, 60000), WAIT_OBJECT_0);
    CloseHandle(done);
  }
  BOOL PreTranslateMessage(MSG* pMsg) override {
    if (pMsg->hwnd == nullptr && pMsg->message == RunOnDeviceThreadMessage()) {
      (*reinterpret_cast<std::function<void()>*>(pMsg->wParam))();
      return TRUE;
    }
    return Base::PreTranslateMessage(pMsg);
  }
};

// A CameraDevice whose protected operations a test may call (on the device
// thread, through RunOnDeviceThread), and whose operations can be held at a
// gate to observe the thread mid-command.
class TestDevice : public DeviceThreadRunner<CameraDevice> {
 public:
  using CameraDevice::ClearResponseParameters;
  using CameraDevice::Connect;
  using CameraDevice::DeviceReady;
  using CameraDevice::ExecutePtpCommandInData;
  using CameraDevice::ExecutePtpCommandNoData;
  using CameraDevice::ExecutePtpCommandOutData;
  using CameraDevice::m_nResponseParamCount;
  using CameraDevice::m_pDevice;
  using CameraDevice::m_pEventCallback;
  using CameraDevice::m_pResponseParams;
  using CameraDevice::WaitForDeviceBusy;

  TestDevice() : idleEnded(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}
  ~TestDevice() override { CloseHandle(idleEnded); }

  // When set, called at the start of the named operation on the device
  // thread (a test may block there); the operation then runs as usual.
  std::function<void()> onTakePicture;
  std::function<void()> onCollectCaptures;
  std::function<void()> onImageComment;
  // When set, called on the device thread with every command message's
  // wParam and lParam as the thread takes it, before the command runs.
  std::function<void(WPARAM, LPARAM)> onCommandTaken;
  // When set, TakePictureInMedia returns this instead of asking the camera.
  int takePictureResult = -1;
  // The argument of the last StartLiveView call.
  int lastLiveViewArgument = -1;
  // Auto-reset; set each time the idle work has ended and the thread is
  // about to block until its next message.
  const HANDLE idleEnded;

 protected:
  BOOL PreTranslateMessage(MSG* pMsg) override;
  BOOL OnIdle(LONG count) override;
  int TakePictureInMedia() override;
  int GetLatestTakeCaptureImages(DWORD mode) override;
  int GetImageComment() override;
  int StartLiveView(int start) override;
};

// A manual-reset gate a device-thread hook can wait at.
class Gate {
 public:
  Gate() : m_event(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_reached(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
  ~Gate() {
    CloseHandle(m_event);
    CloseHandle(m_reached);
  }
  // On the device thread: marks the gate reached and waits until it opens.
  void Pass() {
    SetEvent(m_reached);
    WaitForSingleObject(m_event, INFINITE);
  }
  bool WaitReached(DWORD ms = 30000) { return WaitForSingleObject(m_reached, ms) == WAIT_OBJECT_0; }
  void Open() { SetEvent(m_event); }

 private:
  HANDLE m_event;
  HANDLE m_reached;
};

// Receives WM_CAMERA_NOTIFY on the thread that created it.
class NotifyWindow : public CWnd {
 public:
  NotifyWindow();
  ~NotifyWindow() override;
  LRESULT OnCameraNotify(WPARAM wParam, LPARAM lParam);
  // Pumps the calling thread's messages until `count` notifications of kind
  // `what` arrived or the (real) timeout passed.
  bool WaitFor(WPARAM what, size_t count = 1, DWORD timeoutMs = 30000);
  // Pumps the calling thread's messages until `done` holds or the real
  // timeout passed; `done` is tested after each pumping, at least every
  // 10 ms.
  bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 30000);
  size_t Count(WPARAM what);
  // Dispatches what is queued now, without waiting.
  void Drain();
  std::vector<std::pair<WPARAM, LPARAM>> received;

 protected:
  DECLARE_MESSAGE_MAP()
};

// Every test starts with sleeps running instantly (waits keep real
// timeouts), the bus empty and the test thread in an apartment.
class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Plugs a simulated camera of `model` in and returns it.
  std::shared_ptr<sim::Camera> PlugCamera(const std::string& model = "VARKO P5313");
  // A device thread for `deviceId`, started, notifying `window`.
  TestDevice* StartDevice(const std::string& deviceId);
  // The same for a device of class Device (constructed with args).
  template <class Device, class... Args>
  Device* StartDeviceOf(const std::string& deviceId, Args&&... args) {
    auto* device = new Device(std::forward<Args>(args)...);
    device->m_bAutoDelete = TRUE;
    device->SetHwnd(m_window->GetSafeHwnd());
    device->SetDeviceID(deviceId.c_str());
    EXPECT_TRUE(device->CreateThread(CREATE_SUSPENDED));
    device->ResumeThread();
    m_devices.push_back(device);
    return device;
  }
  // Posts a command and waits for exactly its completion.
  DWORD RunCommand(CameraDevice* device, WPARAM command, LPARAM lParam = 0);
  // Connects the device (CMD_CONNECT) and checks that it worked.
  void ConnectDevice(TestDevice* device);
  // Ends the device thread and waits for it.
  void StopDevice(CameraDevice* device);

  std::vector<DWORD> SleepsRequested();

  std::unique_ptr<platform::ScopedFastClock> m_clock;
  std::mutex m_sleepLock;
  std::vector<DWORD> m_sleeps;
  std::unique_ptr<NotifyWindow> m_window;
  std::vector<CameraDevice*> m_devices;
  std::string m_deviceId;
};

}  // namespace lumacord::test
