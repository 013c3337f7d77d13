// The hidden window's notifications, the callbacks, unplugging and plugging
// cameras, and ending device threads.
#include <chrono>
#include <thread>

#include "ManagerFixture.h"
#include "lumacord/platform/Sync.h"
#include "lumacord/platform/Thread.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

using transport::TransportStatus;

class NotificationsTest : public ManagerTest {
 protected:
  DWORD ThreadIdOf(const std::string& id) {
    CameraDevice* device = Device(id);
    return device != nullptr ? device->m_nThreadID : 0;
  }
  // Posts WM_CAMERA_NOTIFY to the hidden window as a device thread would,
  // and dispatches it.
  void Notify(WPARAM wParam, DWORD threadId) {
    ASSERT_TRUE(PostMessageA(m_manager->RecvHwnd(), WM_CAMERA_NOTIFY, wParam, static_cast<LPARAM>(threadId)));
    Drain();
  }
};

TEST_F(NotificationsTest, ThreadIdsMapToDeviceIds) {
  UseCallbacksA();
  const std::string first = PlugAndConnect();
  const std::string second = PlugAndConnect("VARKO W9");
  ASSERT_NE(first, second);
  EXPECT_STREQ(m_manager->GetDeviceByThreadId(static_cast<int>(ThreadIdOf(first))), first.c_str());
  EXPECT_STREQ(m_manager->GetDeviceByThreadId(static_cast<int>(ThreadIdOf(second))), second.c_str());
  EXPECT_STREQ(m_manager->GetDeviceByThreadId(0), "");
  EXPECT_STREQ(m_manager->GetDeviceByThreadId(static_cast<int>(GetCurrentThreadId())), "");
}

TEST_F(NotificationsTest, KindIsTheHighSixteenBits) {
  UseCallbacksA();
  const std::string id = PlugAndConnect();
  const DWORD thread = ThreadIdOf(id);
  callbacks::Clear();
  Notify(0x10005, thread);         // NOTIFY_CONNECTED with low bits
  Notify(0x40000, thread);         // no such kind
  Notify(0x0, thread);             // kind 0
  Notify(0x30000 | 0xFFFF, thread);  // NOTIFY_IMAGE_ADDED with low bits
  EXPECT_EQ(callbacks::Calls(),
            (std::vector<CallbackCall>{{"A:connected", id, ""}, {"A:add", id, ""}}));
}

TEST_F(NotificationsTest, UnknownThreadReachesOnlyTheConnectedCallback) {
  UseCallbacksA();
  PlugAndConnect();
  callbacks::Clear();
  const DWORD unknown = GetCurrentThreadId();
  Notify(NOTIFY_CONNECTED, unknown);
  Notify(NOTIFY_DISCONNECTED, unknown);
  Notify(NOTIFY_IMAGE_ADDED, unknown);
  EXPECT_EQ(callbacks::Calls(), (std::vector<CallbackCall>{{"A:connected", "", ""}}));
}

TEST_F(NotificationsTest, CallbacksReplacedClearedAndCalledDirectly) {
  UseCallbacksA();
  const std::string id = PlugAndConnect();
  const DWORD thread = ThreadIdOf(id);
  callbacks::Clear();
  Notify(NOTIFY_IMAGE_ADDED, thread);
  // Set B through the untyped setters.
  m_manager->SetAddItemCallback(reinterpret_cast<void*>(&callbacks::AddB));
  m_manager->SetConnectedCallback(reinterpret_cast<void*>(&callbacks::ConnectedB));
  m_manager->SetDisConnectedCallback(reinterpret_cast<void*>(&callbacks::DisconnectedB));
  Notify(NOTIFY_IMAGE_ADDED, thread);
  Notify(NOTIFY_CONNECTED, thread);
  m_manager->OnAddImageFile("x", "y");
  m_manager->OnConnectedDevice("x");
  m_manager->OnDisconnectedDevice("x");
  EXPECT_EQ(callbacks::Calls(), (std::vector<CallbackCall>{{"A:add", id, ""},
                                                           {"B:add", id, ""},
                                                           {"B:connected", id, ""},
                                                           {"B:add", "x", "y"},
                                                           {"B:connected", "x", ""},
                                                           {"B:disconnected", "x", ""}}));
  // Cleared: notifications are consumed and nothing is called.
  callbacks::Clear();
  m_manager->SetAddItemCallback(nullptr);
  m_manager->_SetConnectedCallback(nullptr);
  m_manager->SetDisConnectedCallback(nullptr);
  Notify(NOTIFY_IMAGE_ADDED, thread);
  Notify(NOTIFY_CONNECTED, thread);
  m_manager->OnAddImageFile("x", "y");
  m_manager->OnConnectedDevice("x");
  m_manager->OnDisconnectedDevice("x");
  EXPECT_TRUE(callbacks::Calls().empty());
}

TEST_F(NotificationsTest, UnplugCallsDisconnectedAndReplugConnectsTheSameId) {
  UseCallbacksA();
  auto camera = PlugCamera();
  const std::string id = sim::Bus::Instance().DeviceIdOf(*camera);
  const int port = sim::Bus::PortOf(id);
  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:connected") == 1; }));
  const DWORD thread = ThreadIdOf(id);

  ASSERT_TRUE(sim::Bus::Instance().Unplug(id));
  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:disconnected") == 1; }));
  EXPECT_EQ(m_manager->DeviceIds(), std::vector<std::string>{id});
  EXPECT_FALSE(Device(id)->IsConnect());

  ASSERT_EQ(sim::Bus::Instance().Plug(camera, port), id);
  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:connected") == 2; }));
  EXPECT_EQ(callbacks::Calls(), (std::vector<CallbackCall>{{"A:connected", id, ""},
                                                           {"A:disconnected", id, ""},
                                                           {"A:connected", id, ""}}));
  // The same thread was connected again.
  EXPECT_EQ(ThreadIdOf(id), thread);
  EXPECT_TRUE(Device(id)->IsConnect());
}

TEST_F(NotificationsTest, DisConnectEndsTheThreadAndTellsOnlyTheHostWindow) {
  UseCallbacksA();
  const std::string id = PlugAndConnect();
  Drain();
  HANDLE thread = platform::RetainHandle(Device(id)->m_hThread);
  callbacks::Clear();
  m_host->received.clear();
  EXPECT_EQ(m_manager->DisConnect(id.c_str()), 1);
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_FALSE(m_manager->IsConnect(id.c_str()));
  EXPECT_EQ(m_manager->DisConnect(id.c_str()), 0);
  EXPECT_EQ(m_manager->DisConnect("sim:port99"), 0);
  EXPECT_EQ(m_manager->DisConnect(nullptr), 0);
  Drain();
  EXPECT_EQ(m_host->received, (std::vector<std::pair<WPARAM, LPARAM>>{{NOTIFY_DISCONNECTED, 1}}));
  EXPECT_TRUE(callbacks::Calls().empty());
}

TEST_F(NotificationsTest, NotificationOfADeviceThatLeftTheMapCallsIntoNoDevice) {
  UseCallbacksA();
  const std::string id = PlugAndConnect();
  const DWORD thread = ThreadIdOf(id);
  ASSERT_EQ(m_manager->DisConnect(id.c_str()), 1);
  callbacks::Clear();
  // The device object is gone; the handler must not reach it.
  Notify(NOTIFY_DISCONNECTED, thread);
  Notify(NOTIFY_IMAGE_ADDED, thread);
  Notify(NOTIFY_CONNECTED, thread);
  EXPECT_EQ(callbacks::Calls(), (std::vector<CallbackCall>{{"A:connected", "", ""}}));
}

// A thread ended on its own (the host posted it WM_QUIT): the notices it
// left behind reach the callbacks but never the deleted device.
TEST_F(NotificationsTest, NoticesLeftByAThreadThatEndedOnItsOwnCallIntoNoDevice) {
  UseCallbacksA();
  const std::string id = PlugAndConnect();
  const DWORD thread = ThreadIdOf(id);
  HANDLE handle = platform::RetainHandle(Device(id)->m_hThread);
  ASSERT_TRUE(PostThreadMessageA(thread, WM_QUIT, 0, 0));
  ASSERT_EQ(WaitForSingleObject(handle, 30000), WAIT_OBJECT_0);
  CloseHandle(handle);
  Drain();
  callbacks::Clear();
  m_host->received.clear();
  Notify(NOTIFY_IMAGE_ADDED, thread);
  Notify(NOTIFY_DISCONNECTED, thread);
  Notify(NOTIFY_CONNECTED, thread);
  EXPECT_EQ(callbacks::Calls(), (std::vector<CallbackCall>{{"A:add", id, ""},
                                                           {"A:disconnected", id, ""},
                                                           {"A:connected", id, ""}}));
  EXPECT_TRUE(m_host->received.empty());
}

// A camera that the device connects again by itself (it was back before the
// removal reached the device thread) is announced to the host window as a
// Connect announces the cameras it connects, once per connection.
TEST_F(NotificationsTest, ACameraThatReconnectsByItselfIsAnnouncedToTheHostWindow) {
  UseCallbacksA();
  auto camera = PlugCamera();
  const std::string id = sim::Bus::Instance().DeviceIdOf(*camera);
  const int port = sim::Bus::PortOf(id);
  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:connected") == 1; }));
  ASSERT_EQ(HostNotices(NOTIFY_CONNECTED, 0), 1u);
  CameraDevice* device = Device(id);
  ASSERT_NE(device, nullptr);

  // The device thread is held in a transaction while the camera goes and
  // comes back; then it sees the removal and connects again at once.
  camera->StallNext(ptp::oc::GetDevicePropValue);
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_GET_IMAGE_COMMENT, 0, &ticket));
  ASSERT_TRUE(camera->WaitStalled(std::chrono::milliseconds(30000)));
  ASSERT_TRUE(sim::Bus::Instance().Unplug(id));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (device->IsConnect() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(device->IsConnect());
  ASSERT_EQ(sim::Bus::Instance().Plug(camera, port), id);
  camera->ReleaseStall();
  ASSERT_EQ(device->WaitForCommand(ticket, 30000), WAIT_OBJECT_0);
  // Connected again before the host has seen the arrival.
  while (!device->IsConnect() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(device->IsConnect());

  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:connected") == 2; }));
  Drain();
  EXPECT_EQ(callbacks::Count("A:disconnected"), 1u);
  EXPECT_EQ(HostNotices(NOTIFY_CONNECTED, 0), 2u);
}

TEST_F(NotificationsTest, DisConnectDispatchesMessagesWhileItWaits) {
  UseCallbacksA();
  const std::string second = PlugAndConnect("VARKO W9");
  // The first device's thread cannot end before the gate opens, and the gate
  // opens only once the host's queued notification has been handled: so
  // DisConnect returns only if it dispatched messages while it waited.
  auto gate = NewGate();
  auto first = m_backend->Add("held");
  ASSERT_EQ(m_manager->Connect(30000), 0);
  first->transactGate = gate;
  CameraDevice* held = Device(first->deviceId);
  ASSERT_NE(held, nullptr);
  ULONGLONG ticket = 0;
  ASSERT_TRUE(m_manager->PostDeviceCommand(held, CMD_GET_EXPOSURE_INFO, 0, &ticket));
  ASSERT_TRUE(PumpUntil([&] { return gate->Reached(); }));
  callbacks::Clear();
  ASSERT_TRUE(PostMessageA(m_manager->RecvHwnd(), WM_CAMERA_NOTIFY, NOTIFY_IMAGE_ADDED, ThreadIdOf(second)));
  std::thread opener([&] {
    while (callbacks::Count("A:add") == 0) std::this_thread::yield();
    gate->Open();
  });
  EXPECT_EQ(m_manager->DisConnect(first->deviceId.c_str()), 1);
  opener.join();
  EXPECT_EQ(callbacks::Calls(), (std::vector<CallbackCall>{{"A:add", second, ""}}));
  EXPECT_EQ(m_manager->DeviceIds(), std::vector<std::string>{second});
}

TEST_F(NotificationsTest, AThreadThatCannotBeToldToQuitDoesNotHang) {
  UseCallbacksA();
  const std::string id = PlugAndConnect();
  // The thread ends without the manager: later quit messages cannot be posted.
  HANDLE thread = platform::RetainHandle(Device(id)->m_hThread);
  ASSERT_TRUE(PostThreadMessageA(ThreadIdOf(id), WM_QUIT, 0, 0));
  ASSERT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
  ClearSleeps();
  EXPECT_EQ(m_manager->DisConnect(id.c_str()), 1);
  EXPECT_EQ(SleepsOf(CAMERA_POST_RETRY_PAUSE_MS), static_cast<size_t>(CAMERA_POST_ATTEMPTS));
  EXPECT_TRUE(m_manager->DeviceIds().empty());
}

TEST_F(NotificationsTest, ClearingTheListSkipsAThreadThatEndedOnItsOwn) {
  UseCallbacksA();
  const std::string ended = PlugAndConnect();
  const std::string running = PlugAndConnect("VARKO W9");
  HANDLE endedThread = platform::RetainHandle(Device(ended)->m_hThread);
  HANDLE runningThread = platform::RetainHandle(Device(running)->m_hThread);
  ASSERT_TRUE(PostThreadMessageA(ThreadIdOf(ended), WM_QUIT, 0, 0));
  ASSERT_EQ(WaitForSingleObject(endedThread, 30000), WAIT_OBJECT_0);
  // Connect does not touch the gone object: that camera counts as failed.
  EXPECT_EQ(m_manager->Connect(30000), -6);
  EXPECT_EQ(m_manager->DeviceIds(), std::vector<std::string>{running});
  m_manager->ClearCameraDeviceList();
  EXPECT_TRUE(m_manager->DeviceIds().empty());
  EXPECT_EQ(WaitForSingleObject(runningThread, 0), WAIT_OBJECT_0);
  CloseHandle(endedThread);
  CloseHandle(runningThread);
}

TEST_F(NotificationsTest, AThreadThatDoesNotEndIsGivenUpAfterTheBound) {
  auto gate = NewGate();
  auto device = m_backend->Add("busy");
  ASSERT_EQ(m_manager->Connect(30000), 0);
  device->transactGate = gate;
  // Keep the device thread inside a transaction.
  CameraDevice* camera = Device(device->deviceId);
  ASSERT_NE(camera, nullptr);
  ULONGLONG ticket = 0;
  ASSERT_TRUE(m_manager->PostDeviceCommand(camera, CMD_GET_EXPOSURE_INFO, 0, &ticket));
  ASSERT_TRUE(PumpUntil([&] { return gate->Reached(); }));
  platform::Clock::SetWaitScale(0.0);
  EXPECT_EQ(m_manager->DisConnect(device->deviceId.c_str()), 1);
  platform::Clock::SetWaitScale(1.0);
  EXPECT_TRUE(m_manager->DeviceIds().empty());
  Drain();
  EXPECT_EQ(HostNotices(NOTIFY_DISCONNECTED, 1), 1u);
  // TearDown opens the gate; Terminate then waits for the thread.
}

TEST_F(NotificationsTest, RemovingAnEntryLeavesTheThreadRunning) {
  UseCallbacksA();
  const std::string id = PlugAndConnect();
  CameraDevice* device = Device(id);
  HANDLE thread = platform::RetainHandle(device->m_hThread);
  const DWORD threadId = device->m_nThreadID;
  EXPECT_EQ(m_manager->RemoveCameraDeviceObject(id.c_str()), 1);
  EXPECT_EQ(m_manager->RemoveCameraDeviceObject(id.c_str()), 0);
  EXPECT_FALSE(m_manager->IsConnect(id.c_str()));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_TIMEOUT);
  // The thread is the caller's now.
  ASSERT_TRUE(PostThreadMessageA(threadId, WM_QUIT, 0, 0));
  EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
  CloseHandle(thread);
}

TEST_F(NotificationsTest, PostingToADeviceThread) {
  UseCallbacksA();
  const std::string id = PlugAndConnect();
  CameraDevice* device = Device(id);
  EXPECT_EQ(m_manager->PostThreadMessageA(nullptr, GetCameraCommandMessage(), 2, 0), 0);
  device->ResetCompleteEvent();
  // Code 2 is no command: it only completes.
  EXPECT_EQ(m_manager->PostThreadMessageA(device, GetCameraCommandMessage(), 2, 0), 1);
  EXPECT_EQ(WaitForSingleObject(device->GetCompleteEvent(), 30000), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace lumacord::test
