// What the USB backend presents: which devices are cameras, their
// descriptions and stable IDs, arrivals and removals through hotplug and
// through polling.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>

#include "UsbFixture.h"
#include "transport/TransportBackend.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test::usb {
namespace {

using transport::TransportStatus;
using namespace std::chrono_literals;

TEST(UsbBackendRegistration, TheLibraryRegistersTheUsbBackendWhenItLoads) {
  EXPECT_TRUE(UsbBackendWasRegistered());
  EXPECT_STREQ("usb", transport::usb::UsbBackend::Registered()->Name());
}

TEST_F(UsbTest, ACameraIsDescribedByItsDeviceInfo) {
  EmulatedCameraOptions options;
  options.product = "PTP Camera";  // the USB product string says less than DeviceInfo
  options.manufacturer = "Varko Imaging";
  EmulatedCamera& camera = NewCamera("VARKO W 8", options);
  const std::string id = PlugIn(camera);
  EXPECT_EQ("usb:1209:0007:" + camera.Serial(), id);
  std::optional<transport::DeviceDescription> d = backend_->Describe(id);
  ASSERT_TRUE(d);
  EXPECT_EQ(id, d->deviceId);
  EXPECT_EQ(1u, d->deviceType) << "a camera";
  EXPECT_EQ("PTP", d->protocol);
  EXPECT_EQ("VARKO W 8", d->model);
  EXPECT_EQ("VARKO", d->manufacturer) << "DeviceInfo's manufacturer";
  EXPECT_EQ(camera.Serial(), d->serialNumber);
  // The root hub beside it is no camera.
  EXPECT_EQ(1u, backend_->Enumerate().size());
  EXPECT_TRUE(backend_->CameraProblem(id).empty());
  EXPECT_EQ(camera.Stats().claims, camera.Stats().releases) << "listing let the camera go again";
}

TEST_F(UsbTest, TheIdStaysWithTheCameraOnAnyPort) {
  EmulatedCamera& camera = NewCamera();
  const std::string id = PlugIn(camera, 1);
  const std::string firstNode = camera.NodePath();
  Pull(camera);
  ASSERT_TRUE(Eventually([&] {
    backend_->Refresh();
    return !Listed(id);
  }));
  EXPECT_EQ(id, PlugIn(camera, 3));
  EXPECT_NE(firstNode, camera.NodePath()) << "a new address";
}

TEST_F(UsbTest, WithoutASerialNumberThePortIdentifiesTheCamera) {
  EmulatedCameraOptions noUsbSerial;
  noUsbSerial.serial = "";
  // DeviceInfo's serial number serves when the USB descriptor has none ...
  EmulatedCamera& described = NewCamera("VARKO P5313", noUsbSerial);
  const std::string withInfoSerial = PlugIn(described, 1);
  EXPECT_EQ("usb:1209:0007:" + described.Camera().DeviceInfo().serialNumber, withInfoSerial);
  Pull(described);

  // ... and a camera with neither is known by its port.
  EmulatedCamera& anonymous = NewCamera("VARKO P5313", noUsbSerial);
  ptp::DeviceInfo info = anonymous.Camera().DeviceInfo();
  info.serialNumber.clear();
  anonymous.Camera().SetDeviceInfo(info);
  const std::string onPort2 = PlugIn(anonymous, 2);
  EXPECT_EQ("usb:1209:0007@" + std::to_string(anonymous.BusNumber()) + "-2", onPort2);
  Pull(anonymous);
  ASSERT_TRUE(Eventually([&] {
    backend_->Refresh();
    return !Listed(onPort2);
  }));
  EXPECT_EQ(onPort2, PlugIn(anonymous, 2));
  Pull(anonymous);
  ASSERT_TRUE(Eventually([&] {
    backend_->Refresh();
    return !Listed(onPort2);
  }));
  EXPECT_NE(onPort2, PlugIn(anonymous, 4));
}

TEST_F(UsbTest, TwoCamerasWithOneSerialNumberAreToldApart) {
  EmulatedCameraOptions same;
  same.serial = "0000";
  const std::string a = PlugIn(NewCamera("VARKO P5313", same), 1);
  const std::string b = PlugIn(NewCamera("VARKO P5313", same), 2);
  EXPECT_EQ("usb:1209:0007:0000", a);
  EXPECT_NE(a, b);
  EXPECT_EQ(0u, b.find(a + "@")) << b;
}

TEST_F(UsbTest, ACameraThatCannotBeClaimedIsListedByItsProductString) {
  EmulatedCamera& camera = NewCamera();
  camera.SetClaimedByAnotherProgram(true);
  const std::string id = PlugIn(camera);
  std::optional<transport::DeviceDescription> d = backend_->Describe(id);
  ASSERT_TRUE(d);
  EXPECT_EQ("VARKO P5313", d->model) << "the USB product string";
  EXPECT_NE(std::string::npos, backend_->CameraProblem(id).find("in use by another program"))
      << backend_->CameraProblem(id);

  // Once let go, the next refresh finds it usable.
  camera.SetClaimedByAnotherProgram(false);
  backend_->Refresh();
  EXPECT_TRUE(backend_->CameraProblem(id).empty());
  EXPECT_TRUE(Open(id));
}

// Hotplug (libusb's callbacks) and polling (where libusb has none).
class UsbDiscoveryTest : public UsbTest, public ::testing::WithParamInterface<bool> {
 protected:
  transport::usb::UsbSettings Settings() const override {
    transport::usb::UsbSettings settings;
    settings.useHotplug = GetParam();
    settings.pollInterval = 20ms;
    return settings;
  }
  void SetUp() override {
    UsbTest::SetUp();
    listener_ = transport::AddDeviceArrivalListener([this](const std::string& id) {
      std::lock_guard<std::mutex> guard(mutex_);
      arrivals_.push_back(id);
    });
    backend_->Refresh();  // starts following the bus
  }
  void TearDown() override {
    transport::RemoveDeviceArrivalListener(listener_);
    UsbTest::TearDown();
  }
  std::vector<std::string> Arrivals() {
    std::lock_guard<std::mutex> guard(mutex_);
    return arrivals_;
  }

  int listener_ = 0;
  std::mutex mutex_;
  std::vector<std::string> arrivals_;
};

TEST_P(UsbDiscoveryTest, ArrivalIsBroadcastAndRemovalEndsTheConnections) {
  EXPECT_EQ(GetParam(), backend_->UsesHotplug());
  EmulatedCamera& camera = NewCamera();
  ASSERT_TRUE(UsbTestBed::Get().Plug(camera));
  // Nobody refreshes: the backend learns of the camera by itself.
  ASSERT_TRUE(Eventually([&] { return !Arrivals().empty(); }));
  const std::string id = Arrivals().front();
  EXPECT_EQ("usb:1209:0007:" + camera.Serial(), id);
  EXPECT_TRUE(Listed(id));

  auto transport = Open(id);
  ASSERT_TRUE(transport);
  auto removals = std::make_shared<std::atomic<int>>(0);  // outlives the handler
  transport->SetHandlers({}, [removals] { ++*removals; });
  Pull(camera);
  ASSERT_TRUE(Eventually([&] { return removals->load() == 1 && !Listed(id); }));
  ptp::Response r;
  EXPECT_EQ(TransportStatus::Disconnected,
            transport->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, r));
  EXPECT_EQ(nullptr, backend_->Connect(id));

  // Back again: announced again, under the same ID.
  ASSERT_TRUE(UsbTestBed::Get().Plug(camera, 2));
  ASSERT_TRUE(Eventually([&] { return Arrivals().size() == 2; }));
  EXPECT_EQ(id, Arrivals().back());
}

TEST_P(UsbDiscoveryTest, ACameraPresentAtTheStartIsNoArrival) {
  EmulatedCamera& first = NewCamera();
  ASSERT_TRUE(UsbTestBed::Get().Plug(first));
  ASSERT_TRUE(Eventually([&] { return Arrivals().size() == 1; }));
  // A new backend finds it listed from its first refresh, and announces nothing.
  auto other = std::make_shared<transport::usb::UsbBackend>(Settings());
  other->Refresh();
  EXPECT_EQ(1u, other->Enumerate().size());
  other.reset();
  EXPECT_EQ(1u, Arrivals().size());
}

INSTANTIATE_TEST_SUITE_P(Usb, UsbDiscoveryTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Hotplug" : "Polling"; });

}  // namespace
}  // namespace lumacord::test::usb
