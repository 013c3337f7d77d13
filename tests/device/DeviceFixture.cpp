#include "DeviceFixture.h"

#include <algorithm>
#include <chrono>

namespace lumacord::test {

UINT RunOnDeviceThreadMessage() {
  static const UINT id = RegisterWindowMessageA("LumacordTestRunOnDeviceThread");
  return id;
}

BOOL TestDevice::PreTranslateMessage(MSG* pMsg) {
  if (onCommandTaken && pMsg->hwnd == nullptr && pMsg->message == GetCameraCommandMessage()) {
    onCommandTaken(pMsg->wParam, pMsg->lParam);
  }
  return DeviceThreadRunner<CameraDevice>::PreTranslateMessage(pMsg);
}

BOOL TestDevice::OnIdle(LONG count) {
  const BOOL more = CameraDevice::OnIdle(count);
  if (!more) SetEvent(idleEnded);
  return more;
}

int TestDevice::TakePictureInMedia() {
  if (onTakePicture) onTakePicture();
  return takePictureResult >= 0 ? takePictureResult : CameraDevice::TakePictureInMedia();
}

int TestDevice::GetLatestTakeCaptureImages(DWORD mode) {
  if (onCollectCaptures) onCollectCaptures();
  return CameraDevice::GetLatestTakeCaptureImages(mode);
}

int TestDevice::GetImageComment() {
  if (onImageComment) onImageComment();
  return CameraDevice::GetImageComment();
}

int TestDevice::StartLiveView(int start) {
  lastLiveViewArgument = start;
  return CameraDevice::StartLiveView(start);
}

BEGIN_MESSAGE_MAP(NotifyWindow, CWnd)
  ON_MESSAGE(WM_CAMERA_NOTIFY, OnCameraNotify)
END_MESSAGE_MAP()

NotifyWindow::NotifyWindow() {
  CreateEx(0, AfxRegisterWndClass(0), "notify", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr);
}

NotifyWindow::~NotifyWindow() { DestroyWindow(); }

LRESULT NotifyWindow::OnCameraNotify(WPARAM wParam, LPARAM lParam) {
  received.emplace_back(wParam, lParam);
  return 0;
}

size_t NotifyWindow::Count(WPARAM what) {
  return static_cast<size_t>(
      std::count_if(received.begin(), received.end(), [&](const auto& n) { return n.first == what; }));
}

void NotifyWindow::Drain() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

bool NotifyWindow::WaitFor(WPARAM what, size_t count, DWORD timeoutMs) {
  return WaitUntil([&] { return Count(what) >= count; }, timeoutMs);
}

bool NotifyWindow::WaitUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  // Real time: the platform clock's tick count runs ahead by every sleep the
  // fast clock skips, which polling device threads request all the time.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Drain();
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Woken by a message at once; otherwise `done` is looked at again soon.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

void DeviceTest::SetUp() {
  m_clock = std::make_unique<platform::ScopedFastClock>(0.0, 1.0, [this](DWORD ms) {
    std::lock_guard<std::mutex> guard(m_sleepLock);
    m_sleeps.push_back(ms);
  });
  CoInitialize(nullptr);
  sim::Bus::Instance().UnplugAll();
  m_window = std::make_unique<NotifyWindow>();
}

void DeviceTest::TearDown() {
  while (!m_devices.empty()) StopDevice(m_devices.back());
  m_window.reset();
  sim::Bus::Instance().UnplugAll();
  CoUninitialize();
  m_clock.reset();
}

std::shared_ptr<sim::Camera> DeviceTest::PlugCamera(const std::string& model) {
  auto camera = sim::Camera::Create(model);
  m_deviceId = sim::Bus::Instance().Plug(camera);
  EXPECT_FALSE(m_deviceId.empty());
  return camera;
}

TestDevice* DeviceTest::StartDevice(const std::string& deviceId) { return StartDeviceOf<TestDevice>(deviceId); }

DWORD DeviceTest::RunCommand(CameraDevice* device, WPARAM command, LPARAM lParam) {
  ULONGLONG ticket = 0;
  device->ResetCompleteEvent();
  EXPECT_TRUE(device->PostCommandMessage(command, lParam, &ticket));
  EXPECT_EQ(device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
  return device->GetErrorCode();
}

void DeviceTest::ConnectDevice(TestDevice* device) {
  ASSERT_EQ(RunCommand(device, CMD_CONNECT), 0u);
  ASSERT_TRUE(device->IsConnect());
  ASSERT_TRUE(device->IsConnected());
}

void DeviceTest::StopDevice(CameraDevice* device) {
  m_devices.erase(std::remove(m_devices.begin(), m_devices.end(), device), m_devices.end());
  HANDLE thread = platform::RetainHandle(device->m_hThread);
  PostThreadMessageA(device->m_nThreadID, WM_QUIT, 0, 0);
  EXPECT_EQ(WaitForSingleObject(thread, 60000), WAIT_OBJECT_0);
  CloseHandle(thread);
}

std::vector<DWORD> DeviceTest::SleepsRequested() {
  std::lock_guard<std::mutex> guard(m_sleepLock);
  return m_sleeps;
}

}  // namespace lumacord::test
