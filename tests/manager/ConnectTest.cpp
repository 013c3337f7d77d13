// Discovery and Connect: result codes, which devices enter the map, model
// classes, and what a connection leaves behind.
#include <cstring>

#include "ManagerFixture.h"
#include "lumacord/platform/Sync.h"
#include "manager/ModelName.h"

namespace lumacord::test {
namespace {

using transport::TransportStatus;

TEST(ModelNameTest, NormalisesReportedModelStrings) {
  const struct {
    const char* reported;
    const char* normalised;
  } cases[] = {
      {"VARKO P5313", "P5313"},   {"BRISKEL A", "BRISKELA"},  {"VARKO W 8", "W8"},
      {"VARKO W9 PRO", "W9PRO"},  {"P3480", "P3480"},          {"VARKO P3 480", "P3"},
      {"VARKO BRISKEL A", "BRISKELA"}, {"varko P4", "varko"},  {"", ""},
      {"VARKOP4 X", "VARKOP4"},   {"w 8", "w"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(manager::NormaliseModelString(c.reported), c.normalised) << c.reported;
  }
}

class ConnectTest : public ManagerTest {};

TEST_F(ConnectTest, NoCameraGivesMinusThree) {
  EXPECT_EQ(m_manager->Connect(30000), -3);
  EXPECT_TRUE(m_manager->DeviceIds().empty());
}

TEST_F(ConnectTest, UnreadableDeviceListGivesMinusOne) {
  for (ListFailure failure : {ListFailure::Refresh, ListFailure::Count, ListFailure::Ids}) {
    m_manager->Terminate();
    InstallFailingDeviceManager(failure);
    m_restoreDeviceManager = true;
    ASSERT_TRUE(m_manager->Initialize(m_host->GetSafeHwnd()));
    PlugCamera();
    EXPECT_EQ(m_manager->Connect(30000), -1) << static_cast<int>(failure);
    EXPECT_TRUE(m_manager->DeviceIds().empty());
    sim::Bus::Instance().UnplugAll();
  }
}

TEST_F(ConnectTest, ConnectsACameraAndTellsTheHostWindow) {
  UseCallbacksA();
  auto camera = PlugCamera("VARKO P5313");
  const std::string id = sim::Bus::Instance().DeviceIdOf(*camera);
  EXPECT_EQ(m_manager->Connect(30000), 0);
  ASSERT_EQ(m_manager->DeviceIds(), std::vector<std::string>{id});
  CameraDevice* device = Device(id);
  ASSERT_NE(device, nullptr);
  EXPECT_TRUE(device->IsConnect());
  EXPECT_STREQ(device->GetRuntimeClass()->m_lpszClassName, "P5313");
  EXPECT_STREQ(device->GetDeviceName(), "VARKO P5313");
  EXPECT_STREQ(device->GetModelName(), "P5313");
  EXPECT_STREQ(device->GetDeviceID(), id.c_str());
  EXPECT_EQ(device->GetHandle(), m_manager->RecvHwnd());
  // The host window hears of it from the manager (lParam 0), the callback
  // from the device thread through the hidden window.
  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:connected") == 1; }));
  EXPECT_EQ(HostNotices(NOTIFY_CONNECTED, 0), 1u);
  EXPECT_EQ(callbacks::Calls()[0], (CallbackCall{"A:connected", id, ""}));
}

TEST_F(ConnectTest, SecondConnectWithAllConnectedPostsNothing) {
  UseCallbacksA();
  const std::string id = PlugAndConnect();
  Drain();
  CameraDevice* device = Device(id);
  ASSERT_NE(device, nullptr);
  device->ResetCompleteEvent();
  const size_t hostBefore = m_host->received.size();
  EXPECT_EQ(m_manager->Connect(30000), 0);
  Drain();
  // A command run on the device would have set its completion event.
  EXPECT_EQ(WaitForSingleObject(device->GetCompleteEvent(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(m_host->received.size(), hostBefore);
  EXPECT_EQ(callbacks::Count("A:connected"), 1u);
}

TEST_F(ConnectTest, ModelStringsPickTheirClass) {
  const struct {
    const char* reported;
    const char* className;
    const char* model;
  } cases[] = {
      {"BRISKEL A", "BriskelA", "BRISKELA"}, {"VARKO P3", "P3", "P3"},     {"VARKO P3480", "P3480", "P3480"},
      {"VARKO P4", "P4", "P4"},              {"VARKO P5113", "P5113", "P5113"},
      {"VARKO W 8", "W8", "W8"},             {"VARKO W98", "W9", "W98"},
  };
  for (const auto& c : cases) {
    auto device = m_backend->Add(c.model);
    device->model = c.reported;
  }
  EXPECT_EQ(m_manager->Connect(30000), 0);
  for (const auto& c : cases) {
    CameraDevice* device = Device(std::string("fake:") + c.model);
    ASSERT_NE(device, nullptr) << c.reported;
    EXPECT_STREQ(device->GetRuntimeClass()->m_lpszClassName, c.className) << c.reported;
    EXPECT_STREQ(device->GetModelName(), c.model);
    EXPECT_STREQ(device->GetDeviceName(), c.reported);
  }
}

TEST_F(ConnectTest, DevicesThatAreNotUsableCamerasStayOut) {
  const struct {
    const char* name;
    uint32_t type;
    const char* protocol;
    const char* model;
    bool entersMap;
  } cases[] = {
      {"phone", 3, "PTP", "VARKO P5313", false},   {"player", 2, "MTP", "VARKO P5313", false},
      {"mass-storage", 1, "MSC", "VARKO P5313", false}, {"lower-case", 1, "ptp", "VARKO P5313", false},
      {"mtp", 1, "MTP", "VARKO P5313", true},      {"ptp-ip", 1, "PTP/IP", "VARKO P5313", true},
      {"unknown-model", 1, "PTP", "VARKO P7", false}, {"base-only", 1, "PTP", "CameraDevice", false},
  };
  std::vector<std::shared_ptr<FakeDevice>> devices;
  for (const auto& c : cases) {
    auto device = m_backend->Add(c.name);
    device->type = c.type;
    device->protocol = c.protocol;
    device->model = c.model;
    devices.push_back(device);
  }
  EXPECT_EQ(m_manager->Connect(30000), 0);
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(m_manager->IsConnect(devices[i]->deviceId.c_str()), cases[i].entersMap ? TRUE : FALSE)
        << cases[i].name;
    // Every device was opened once to read its properties (and the cameras
    // that entered once more to connect).
    EXPECT_EQ(devices[i]->Openings(), cases[i].entersMap ? 2 : 1) << cases[i].name;
  }
}

TEST_F(ConnectTest, UnacceptedModelIsTriedAgainOnEveryConnect) {
  auto device = m_backend->Add("p7");
  device->model = "VARKO P7";
  EXPECT_EQ(m_manager->Connect(30000), -3);
  EXPECT_EQ(m_manager->Connect(30000), -3);
  EXPECT_EQ(device->Openings(), 2);
  {
    std::lock_guard<std::mutex> guard(device->mutex);
    device->model = "VARKO P5313";
  }
  EXPECT_EQ(m_manager->Connect(30000), 0);
  EXPECT_TRUE(m_manager->IsConnect(device->deviceId.c_str()));
}

TEST_F(ConnectTest, FailingConnectionGivesMinusSixAndLeavesTheMap) {
  UseCallbacksA();
  auto device = m_backend->Add("broken");
  // The property read opens; every connection attempt fails.
  device->onOpenSession = [](int opening) { return opening == 1 ? TransportStatus::Ok : TransportStatus::IoError; };
  ClearSleeps();
  EXPECT_EQ(m_manager->Connect(30000), -6);
  EXPECT_TRUE(m_manager->DeviceIds().empty());
  EXPECT_EQ(device->Openings(), 1 + CAMERA_CONNECT_ATTEMPTS);
  EXPECT_EQ(SleepsOf(CAMERA_CONNECT_RETRY_PAUSE_MS), static_cast<size_t>(CAMERA_CONNECT_ATTEMPTS));
  Drain();
  // The failed camera was ended: the host window hears NOTIFY_DISCONNECTED
  // from OnDisConnect, never NOTIFY_CONNECTED; no callback runs.
  EXPECT_EQ(HostNotices(NOTIFY_CONNECTED, 0), 0u);
  EXPECT_EQ(HostNotices(NOTIFY_DISCONNECTED, 1), 1u);
  EXPECT_TRUE(callbacks::Calls().empty());
  // A later Connect finds it again as new.
  device->onOpenSession = nullptr;
  EXPECT_EQ(m_manager->Connect(30000), 0);
  EXPECT_TRUE(m_manager->IsConnect(device->deviceId.c_str()));
}

// The properties record holds a device ID of 255 bytes. A longer one would
// be cut to the empty ID, which names no device and which every such camera
// would share: it is passed over (never opened, never in the map) and costs
// the other cameras nothing. An ID of 255 bytes beside it connects.
TEST_F(ConnectTest, ADeviceIdTooLongForTheRecordIsPassedOver) {
  UseCallbacksA();
  auto fits = m_backend->Add(std::string(250, 'f'));     // "fake:" and 250: 255 bytes
  auto tooLong = m_backend->Add(std::string(251, 'x'));  // 256 bytes
  ClearSleeps();
  EXPECT_EQ(m_manager->Connect(30000), 0);
  EXPECT_EQ(m_manager->DeviceIds(), std::vector<std::string>{fits->deviceId});
  EXPECT_EQ(tooLong->Openings(), 0);
  EXPECT_EQ(SleepsOf(CAMERA_CONNECT_RETRY_PAUSE_MS), 0u);
  ASSERT_TRUE(PumpUntil([&] { return callbacks::Count("A:connected") == 1; }));
  EXPECT_EQ(HostNotices(NOTIFY_CONNECTED, 0), 1u);
  EXPECT_EQ(HostNotices(NOTIFY_DISCONNECTED, 1), 0u);
  EXPECT_EQ(callbacks::Calls(), (std::vector<CallbackCall>{{"A:connected", fits->deviceId, ""}}));
}

TEST_F(ConnectTest, CameraThatDoesNotFinishInTimeGivesMinusFive) {
  auto gate = NewGate();
  auto device = m_backend->Add("stalling");
  device->onOpenSession = [gate](int opening) {
    if (opening == 1) return TransportStatus::Ok;
    gate->Pass();
    return TransportStatus::IoError;
  };
  // Timed waits become polls: the connection wait expires at once, and so
  // does the wait for the stalled thread, which cannot take the quit message
  // before the gate opens (in TearDown).
  platform::Clock::SetWaitScale(0.0);
  EXPECT_EQ(m_manager->Connect(30000), -5);
  platform::Clock::SetWaitScale(1.0);
  EXPECT_TRUE(m_manager->DeviceIds().empty());
  EXPECT_EQ(m_manager->FindDevice(device->deviceId.c_str()), nullptr);
}

TEST_F(ConnectTest, TwoCamerasFailingDifferentlyGiveTheLastFailure) {
  auto gate = NewGate();
  auto broken = m_backend->Add("a-broken");
  auto stalling = m_backend->Add("b-stalling");
  broken->onOpenSession = [](int opening) {
    // The last connection attempt of the first camera makes the waits that
    // start from now on polls, so that the second camera's wait expires.
    if (opening == 1 + CAMERA_CONNECT_ATTEMPTS) platform::Clock::SetWaitScale(0.0);
    return opening == 1 ? TransportStatus::Ok : TransportStatus::IoError;
  };
  stalling->onOpenSession = [gate](int opening) {
    if (opening == 1) return TransportStatus::Ok;
    gate->Pass();
    return TransportStatus::IoError;
  };
  EXPECT_EQ(m_manager->Connect(30000), -5);
  platform::Clock::SetWaitScale(1.0);
  EXPECT_TRUE(m_manager->DeviceIds().empty());
  EXPECT_EQ(broken->Openings(), 1 + CAMERA_CONNECT_ATTEMPTS);
  Drain();
  EXPECT_EQ(HostNotices(NOTIFY_DISCONNECTED, 1), 2u);
}

TEST_F(ConnectTest, ConnectedAndFailingCamerasTogether) {
  auto good = m_backend->Add("good");
  auto broken = m_backend->Add("z-broken");
  broken->onOpenSession = [](int opening) { return opening == 1 ? TransportStatus::Ok : TransportStatus::IoError; };
  EXPECT_EQ(m_manager->Connect(30000), -6);
  EXPECT_EQ(m_manager->DeviceIds(), std::vector<std::string>{good->deviceId});
  Drain();
  EXPECT_EQ(HostNotices(NOTIFY_CONNECTED, 0), 1u);
  // The remaining camera is connected: a second Connect reports success.
  EXPECT_EQ(m_manager->Connect(30000), 0);
}

TEST_F(ConnectTest, DeviceArrivalRunsConnect) {
  UseCallbacksA();
  auto phone = m_backend->Add("phone");
  phone->type = 3;
  transport::NotifyDeviceArrival(phone->deviceId);
  // Connect ran (it read the phone's properties), and nothing was connected.
  ASSERT_TRUE(PumpUntil([&] { return phone->Openings() == 1; }));
  Drain();
  EXPECT_TRUE(callbacks::Calls().empty());
  EXPECT_TRUE(m_manager->DeviceIds().empty());
  // A camera's arrival connects it without the host calling Connect.
  const std::string id = PlugAndConnect();
  EXPECT_EQ(m_manager->DeviceIds(), std::vector<std::string>{id});
  EXPECT_EQ(callbacks::Calls(), (std::vector<CallbackCall>{{"A:connected", id, ""}}));
}

}  // namespace
}  // namespace lumacord::test
