// The device thread's command dispatch, its error codes, the completion
// protocol, the connection procedure and the notifications.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DeviceFixture.h"
#include "ScriptedDevice.h"
#include "device/WpdEventCallback.h"
#include "transport/PortableDevice.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

size_t CountOf(const std::vector<DWORD>& v, DWORD x) { return static_cast<size_t>(std::count(v.begin(), v.end(), x)); }

// Every command on a device that has no camera connection fails at its first
// camera exchange, so each one leaves exactly its own error code; codes
// outside the table run nothing and leave 0.
TEST_F(DeviceTest, EveryCommandLeavesItsOwnErrorCode) {
  TestDevice* device = StartDevice("sim:port99");
  struct Case {
    WPARAM command;
    LPARAM lParam;
    DWORD error;
  };
  const Case cases[] = {
      {CMD_TAKE_PICTURE, 0, 0x10000},
      {CMD_LIVE_VIEW, 1, 0x10002},
      {CMD_GET_CAPTURED_IMAGES, 0, 0x10003},
      {CMD_GET_IMAGE_COMMENT, 0, 0x10004},
      {CMD_DOWNLOAD_LATEST_IMAGE, 0, 0x10005},
      {CMD_DOWNLOAD_SELECTED_IMAGE, 0, 0x10006},
      {CMD_SET_CAMERA_MODE, 1, 0x10007},
      {CMD_GET_EXPOSURE_INFO, 0, 0x10008},
      {CMD_GET_EXPOSURES_REMAINING, 0, 0x1000A},  // both of its steps fail
      {CMD_GET_STORAGE_INFO, 0, 0x1000A},
      {CMD_GET_BATTERY_STATUS, 0, 0x1000B},
      {CMD_SET_RECORDING_MEDIA, 1, 0x1000C},
      {CMD_OBJECT_ADDED, 0, 0x10003},
      {CMD_DISCONNECT, 0, 0},
      {CMD_INQUIRE_SRF_ENABLE, 0, 0x1944A},
      {CMD_WS_AUTHENTICATE, 0, 0x1F09F},
      {CMD_WS_RESET_PASSWORD, 0, 0x1F0A1},
      {CMD_WS_GET_RESPONDER_CFG, 0, 0x1F0A2},
      {CMD_WS_GET_PROFILE, 0, 0x1F0A4},
      {CMD_WS_SET_PROFILE, 0, 0x1F0A5},
      {CMD_WS_DELETE_PROFILE, 0, 0x1F0A6},
      {CMD_WS_SET_PROFILE_MODE, 0, 0x1F0A7},
      // Not commands.
      {2, 0, 0},
      {14, 0, 0},
      {0x1000, 0, 0},
      {0xF0A1, 0, 0},
      {0xF0A4, 0, 0},
      {0x12345, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("command " + std::to_string(c.command));
    EXPECT_EQ(RunCommand(device, c.command, c.lParam), c.error);
    EXPECT_EQ(device->IsError(), c.error != 0 ? TRUE : FALSE);
    EXPECT_EQ(WaitForSingleObject(device->GetCompleteEvent(), 0), WAIT_OBJECT_0);
  }
}

TEST_F(DeviceTest, FailedCommandsStoreTheirResultsAnyway) {
  TestDevice* device = StartDevice("sim:port99");
  EXPECT_EQ(RunCommand(device, CMD_GET_BATTERY_STATUS), 0x1000Bu);
  EXPECT_EQ(device->GetPropValue(), 255);
  EXPECT_EQ(device->GetPropFlag(), 0);
  EXPECT_EQ(RunCommand(device, CMD_GET_EXPOSURES_REMAINING), 0x1000Au);
  EXPECT_EQ(device->GetPropIntValue(), 0);
}

TEST_F(DeviceTest, ConnectToACameraThatIsNotThereTriesFiveTimesASecondApart) {
  TestDevice* device = StartDevice("sim:port99");
  EXPECT_EQ(RunCommand(device, CMD_CONNECT), CAMERA_ERROR_CONNECT);
  EXPECT_EQ(CountOf(SleepsRequested(), CAMERA_CONNECT_RETRY_PAUSE_MS), 5u);
  EXPECT_FALSE(device->IsConnected());
  EXPECT_FALSE(device->IsConnect());
  m_window->Drain();
  EXPECT_EQ(m_window->Count(NOTIFY_CONNECTED), 0u);
}

TEST_F(DeviceTest, ConnectOpensTheCameraAndNotifies) {
  PlugCamera();
  TestDevice* device = StartDevice(m_deviceId);
  ConnectDevice(device);
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_CONNECTED));
  EXPECT_EQ(m_window->received.front().second, static_cast<LPARAM>(device->m_nThreadID));
  EXPECT_EQ(CountOf(SleepsRequested(), CAMERA_CONNECT_RETRY_PAUSE_MS), 0u);
}

TEST_F(DeviceTest, DeviceIdLongerThan255CharactersCannotBeOpened) {
  TestDevice* device = StartDevice(std::string(256, 'x'));
  device->RunOnDeviceThread([&] { EXPECT_FALSE(device->Connect(std::string(256, 'x').c_str())); });
  EXPECT_FALSE(device->IsConnect());
}

// The platform takes the sink (Advise) and then fails the registration
// (GetPnPDeviceID): every attempt withdraws its advise and releases its sink,
// and the connection fails as one to a camera that cannot be opened.
TEST_F(DeviceTest, FailedRegistrationWithdrawsAndReleasesTheSink) {
  auto fake = platform::ComPtr<ScriptedDevice>::Adopt(new ScriptedDevice);
  platform::RegisterComClass(CLSID_PortableDevice,
                             [fake](REFIID riid, void** ppv) { return fake->QueryInterface(riid, ppv); });
  TestDevice* device = StartDevice("scripted");
  const DWORD error = RunCommand(device, CMD_CONNECT);
  platform::RegisterComClass(CLSID_PortableDevice, transport::CreatePortableDevice);

  EXPECT_EQ(error, CAMERA_ERROR_CONNECT);
  EXPECT_EQ(device->m_pDevice.load(), nullptr);
  EXPECT_EQ(device->m_pEventCallback.load(), nullptr);
  EXPECT_FALSE(device->IsConnected());
  EXPECT_TRUE(fake->registered.empty());  // every advise withdrawn
  const std::vector<IPortableDeviceEventCallback*> sinks = fake->TakeSeen();
  EXPECT_EQ(sinks.size(), static_cast<size_t>(CAMERA_CONNECT_ATTEMPTS));
  for (IPortableDeviceEventCallback* sink : sinks) EXPECT_EQ(sink->Release(), 0u);  // nobody else holds it
  m_window->Drain();
  EXPECT_EQ(m_window->Count(NOTIFY_CONNECTED), 0u);
}

TEST_F(DeviceTest, CompletionOfAQueuedObjectAddedDoesNotReleaseTheCallersWait) {
  TestDevice* device = StartDevice("sim:port99");
  Gate objectAdded, comment;
  device->onCollectCaptures = [&] { objectAdded.Pass(); };
  device->onImageComment = [&] { comment.Pass(); };

  // The event sink's command first, then the caller's.
  ASSERT_TRUE(PostThreadMessageA(device->m_nThreadID, GetCameraCommandMessage(), CMD_OBJECT_ADDED, 0));
  ASSERT_TRUE(objectAdded.WaitReached());
  device->ResetCompleteEvent();
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_GET_IMAGE_COMMENT, 0, &ticket));
  objectAdded.Open();

  // CMD_OBJECT_ADDED has completed (the completion event is set after every
  // command), yet the caller's command is still running.
  ASSERT_TRUE(comment.WaitReached());
  EXPECT_EQ(WaitForSingleObject(device->GetCompleteEvent(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(device->WaitForCommand(ticket, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  comment.Open();
  EXPECT_EQ(device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(device->GetErrorCode(), 0x10004u);
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_IMAGE_ADDED));
}

// Any thread may post: each caller's wait ends with its own command, never
// with one that another thread posted after it but got queued first.
TEST_F(DeviceTest, EveryPostingThreadIsReleasedByItsOwnCommand) {
  TestDevice* device = StartDevice("sim:port99");
  std::mutex lock;
  std::set<LPARAM> taken;
  device->onCommandTaken = [&](WPARAM, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(lock);
    taken.insert(lParam);
  };
  for (int threads : {2, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " posting threads");
    std::atomic<int> early{0};
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t) {
      posters.emplace_back([&, t] {
        for (int i = 0; i < 800 / threads; ++i) {
          // Code 2 is no command: it only completes.
          const LPARAM mine = static_cast<LPARAM>(threads * 100000 + t * 10000 + i);
          ULONGLONG ticket = 0;
          if (!device->PostCommandMessage(2, mine, &ticket) || device->WaitForCommand(ticket, 60000) != WAIT_OBJECT_0) {
            ++early;
            continue;
          }
          std::lock_guard<std::mutex> guard(lock);
          if (taken.count(mine) == 0) ++early;
        }
      });
    }
    for (auto& poster : posters) poster.join();
    EXPECT_EQ(early.load(), 0) << "waits that ended before their own command ran";
  }
  device->onCommandTaken = nullptr;
}

TEST_F(DeviceTest, WaitForCommandRejectsTheNullTicket) {
  TestDevice* device = StartDevice("sim:port99");
  EXPECT_EQ(device->WaitForCommand(0, 0), WAIT_FAILED);
}

TEST_F(DeviceTest, IsErrorHoldsTheCaptureCodeWhileTheCaptureRuns) {
  TestDevice* device = StartDevice("sim:port99");
  Gate capture;
  device->onTakePicture = [&] { capture.Pass(); };
  device->takePictureResult = 1;
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_TAKE_PICTURE, 0, &ticket));
  ASSERT_TRUE(capture.WaitReached());
  EXPECT_TRUE(device->IsError());
  EXPECT_EQ(device->GetErrorCode(), 0x10000u);
  capture.Open();
  ASSERT_EQ(device->WaitForCommand(ticket, 60000), WAIT_OBJECT_0);
  EXPECT_FALSE(device->IsError());
}

TEST_F(DeviceTest, LiveViewCommandComparesOnlyTheLow16BitsWithOne) {
  TestDevice* device = StartDevice("sim:port99");
  const std::pair<LPARAM, int> cases[] = {{1, 1}, {0x10001, 1}, {0, 0}, {2, 0}, {0x10000, 0}};
  for (const auto& [lParam, start] : cases) {
    RunCommand(device, CMD_LIVE_VIEW, lParam);
    EXPECT_EQ(device->lastLiveViewArgument, start) << "lParam " << lParam;
  }
}

TEST_F(DeviceTest, RemovalTurnsIsConnectFalseBeforeTheDisconnectIsHandled) {
  PlugCamera();
  TestDevice* device = StartDevice(m_deviceId);
  ConnectDevice(device);
  Gate busy;
  ULONGLONG ticket = 0;
  device->onImageComment = [&] { busy.Pass(); };
  ASSERT_TRUE(device->PostCommandMessage(CMD_GET_IMAGE_COMMENT, 0, &ticket));
  ASSERT_TRUE(busy.WaitReached());

  ASSERT_TRUE(sim::Bus::Instance().Unplug(m_deviceId));
  // The sink clears its flag on the layer's thread while the device thread is
  // still held inside the command.
  const ULONGLONG deadline = GetTickCount64() + 30000;
  while (device->IsConnect() && GetTickCount64() < deadline) platform::Clock::Sleep(0);
  EXPECT_FALSE(device->IsConnect());
  EXPECT_TRUE(device->IsConnected());  // CMD_DISCONNECT is still queued

  busy.Open();
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_DISCONNECTED));
  EXPECT_FALSE(device->IsConnected());
  // The removal notice leaves the code of the command it followed (which
  // failed: the camera went during it).
  EXPECT_EQ(device->GetErrorCode(), 0x10004u);
}

TEST_F(DeviceTest, DisconnectOnANeverConnectedDeviceStillNotifies) {
  TestDevice* device = StartDevice("sim:port99");
  EXPECT_EQ(RunCommand(device, CMD_DISCONNECT), 0u);
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_DISCONNECTED));
}

TEST_F(DeviceTest, ObjectAddedOnTheCameraReachesTheWindow) {
  auto camera = PlugCamera();
  TestDevice* device = StartDevice(m_deviceId);
  ConnectDevice(device);
  camera->RaiseEvent(ptp::Event{ptp::ec::ObjectAdded, {0x1234}});
  ASSERT_TRUE(m_window->WaitFor(NOTIFY_IMAGE_ADDED));
}

TEST_F(DeviceTest, NotificationsWithoutALiveWindowAreDropped) {
  TestDevice* device = StartDevice("sim:port99");
  device->SetHwnd(nullptr);
  EXPECT_EQ(RunCommand(device, CMD_DISCONNECT), 0u);
  m_window->Drain();
  EXPECT_EQ(m_window->Count(NOTIFY_DISCONNECTED), 0u);
}

TEST_F(DeviceTest, TerminateRunsAnyNumberOfTimesAndAllowsAReconnect) {
  PlugCamera();
  TestDevice* device = StartDevice(m_deviceId);
  device->RunOnDeviceThread([&] {
    device->Terminate();  // before any connection
    device->Terminate();
  });
  ConnectDevice(device);
  device->RunOnDeviceThread([&] {
    device->Terminate();
    EXPECT_FALSE(device->IsConnect());
    EXPECT_EQ(device->m_pDevice.load(), nullptr);
    device->Terminate();
  });
  ConnectDevice(device);
}

TEST_F(DeviceTest, ReleaseConnectionRunsOnTheDeviceThread) {
  PlugCamera();
  TestDevice* device = StartDevice(m_deviceId);
  ConnectDevice(device);
  ASSERT_TRUE(device->PostReleaseConnection());
  // A command queued after the release sees the connection gone.
  EXPECT_EQ(RunCommand(device, CMD_GET_STORAGE_INFO), 0x1000Au);
  EXPECT_FALSE(device->IsConnect());
}

TEST_F(DeviceTest, QuitEndsTheThreadReleasesTheConnectionAndDeletesTheDevice) {
  auto camera = PlugCamera();
  TestDevice* device = StartDevice(m_deviceId);
  ConnectDevice(device);
  EXPECT_TRUE(camera->SessionOpen());
  const DWORD threadId = device->m_nThreadID;
  StopDevice(device);  // waits for the thread's end, after which the object is gone
  EXPECT_FALSE(PostThreadMessageA(threadId, GetCameraCommandMessage(), CMD_CONNECT, 0));
  EXPECT_FALSE(camera->SessionOpen());
}

TEST_F(DeviceTest, EventSinkGivesUpPostingToAnEndedThreadAfterThreeAttempts) {
  TestDevice* device = StartDevice("sim:port99");
  const DWORD threadId = device->m_nThreadID;
  StopDevice(device);
  const size_t before = CountOf(SleepsRequested(), 100);
  EXPECT_FALSE(PostCommand(threadId, CMD_OBJECT_ADDED));
  EXPECT_EQ(CountOf(SleepsRequested(), 100) - before, 3u);
}

TEST(WpdEventCallbackTest, AnswersForItsInterfacesOnly) {
  auto* sink = new WpdEventCallback(GetCurrentThreadId());
  EXPECT_EQ(sink->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
  void* out = nullptr;
  EXPECT_EQ(sink->QueryInterface(IID_IPortableDeviceEventCallback, &out), S_OK);
  EXPECT_EQ(out, static_cast<IPortableDeviceEventCallback*>(sink));
  EXPECT_EQ(sink->QueryInterface(IID_IPortableDeviceValues, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(sink->Release(), 1u);
  EXPECT_EQ(sink->Release(), 0u);
}

TEST(WpdEventCallbackTest, PostsOnlyForRemovalAndNewObjects) {
  CoInitialize(nullptr);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread gets a queue
  auto* sink = new WpdEventCallback(GetCurrentThreadId());
  EXPECT_EQ(sink->OnEvent(nullptr), E_POINTER);
  auto event = [&](const GUID& id) {
    platform::ComPtr<IPortableDeviceValues> values;
    CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDeviceValues,
                     values.OutVoid());
    values->SetStringValue(WPD_EVENT_PARAMETER_PNP_DEVICE_ID, u"sim:port1");
    values->SetGuidValue(WPD_EVENT_PARAMETER_EVENT_ID, id);
    return sink->OnEvent(values.Get());
  };
  EXPECT_EQ(event(WPD_EVENT_MTP_VENDOR_EXTENDED_EVENTS), S_OK);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(event(WPD_EVENT_OBJECT_ADDED), S_OK);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, GetCameraCommandMessage());
  EXPECT_EQ(msg.wParam, CMD_OBJECT_ADDED);
  EXPECT_EQ(event(WPD_EVENT_DEVICE_REMOVED), S_OK);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, CMD_DISCONNECT);
  EXPECT_FALSE(sink->IsDeviceAttached());
  // Parameters that cannot be read are answered with the failure.
  platform::ComPtr<IPortableDeviceValues> empty;
  CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDeviceValues,
                   empty.OutVoid());
  EXPECT_TRUE(FAILED(sink->OnEvent(empty.Get())));
  sink->Release();
  CoUninitialize();
}

// New objects while an object-added command waits in the queue are counted,
// not posted; once the device has taken the count, the next one posts again.
TEST(WpdEventCallbackTest, FoldsNewObjectsIntoTheCommandThatWaits) {
  CoInitialize(nullptr);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread gets a queue
  auto counted = std::make_shared<std::atomic<unsigned>>(0);
  auto* sink = new WpdEventCallback(GetCurrentThreadId(), counted);
  platform::ComPtr<IPortableDeviceValues> added;
  CoCreateInstance(CLSID_PortableDeviceValues, nullptr, CLSCTX_INPROC_SERVER, IID_IPortableDeviceValues,
                   added.OutVoid());
  added->SetStringValue(WPD_EVENT_PARAMETER_PNP_DEVICE_ID, u"sim:port1");
  added->SetGuidValue(WPD_EVENT_PARAMETER_EVENT_ID, WPD_EVENT_OBJECT_ADDED);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sink->OnEvent(added.Get()), S_OK);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, CMD_OBJECT_ADDED);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(counted->exchange(0), 3u);  // as the device takes the command
  EXPECT_EQ(sink->OnEvent(added.Get()), S_OK);
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.wParam, CMD_OBJECT_ADDED);
  EXPECT_EQ(counted->load(), 1u);
  sink->Release();
  CoUninitialize();
}

}  // namespace
}  // namespace lumacord::test
