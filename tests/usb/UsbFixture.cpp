#include "UsbFixture.h"

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "transport/TransportBackend.h"

namespace lumacord::test::usb {
namespace {

bool g_registered = false;

// Creates the test bed before anything starts libusb and frees it (and its
// folder) at the end; takes the library's own USB backend out of the
// registry so that each test's backend is the only one.
class UsbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (!UsbTestBed::InMockEnvironment()) {
      // Without the preload libusb would meet the machine's real USB.
      std::fprintf(stderr, "run this program under umockdev-wrapper (tests/usb/run-under-umockdev)\n");
      std::exit(1);
    }
    UsbTestBed::Get();
    g_registered = transport::UnregisterTransportBackend(transport::usb::UsbBackend::Registered().get());
  }
  void TearDown() override { UsbTestBed::Destroy(); }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new UsbEnvironment);

}  // namespace

bool UsbBackendWasRegistered() { return g_registered; }

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void UsbTest::SetUp() {
  backend_ = std::make_shared<transport::usb::UsbBackend>(Settings());
  transport::RegisterTransportBackend(backend_);
}

void UsbTest::TearDown() {
  transport::UnregisterTransportBackend(backend_.get());
  backend_.reset();  // ends libusb's use of the cameras before they go
  for (auto& camera : cameras_) {
    if (camera->Plugged()) UsbTestBed::Get().Unplug(*camera);
  }
  cameras_.clear();
}

EmulatedCamera& UsbTest::NewCamera(const std::string& model, EmulatedCameraOptions options) {
  cameras_.push_back(std::make_unique<EmulatedCamera>(sim::Camera::Create(model), std::move(options)));
  return *cameras_.back();
}

bool UsbTest::Listed(const std::string& deviceId) { return backend_->Describe(deviceId).has_value(); }

std::string UsbTest::PlugIn(EmulatedCamera& camera, int port) {
  // Cameras pulled out before leave the list first (the backend hears of
  // it from libusb's hotplug thread).
  size_t plugged = 0;
  for (const auto& other : cameras_) plugged += other->Plugged() ? 1 : 0;
  EXPECT_TRUE(Eventually([&] {
    backend_->Refresh();
    return backend_->Enumerate().size() == plugged;
  })) << "the backend still lists a camera that was pulled out";
  const size_t before = backend_->Enumerate().size();
  EXPECT_TRUE(UsbTestBed::Get().Plug(camera, port));
  std::string id;
  EXPECT_TRUE(Eventually([&] {
    backend_->Refresh();
    auto devices = backend_->Enumerate();
    if (devices.size() <= before) return false;
    id = devices.back().deviceId;
    return true;
  })) << "the backend never listed the camera";
  return id;
}

std::unique_ptr<transport::PtpTransport> UsbTest::Open(const std::string& deviceId) {
  std::unique_ptr<transport::PtpTransport> transport = backend_->Connect(deviceId);
  EXPECT_TRUE(transport) << deviceId;
  if (transport) {
    EXPECT_EQ(transport::TransportStatus::Ok, transport->OpenSession());
  }
  return transport;
}

}  // namespace lumacord::test::usb
