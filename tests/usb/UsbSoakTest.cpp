// The fault soak over USB: the same cameras, commands and faults as on the
// simulator's bus, with every camera plugged into the emulated USB bus, so
// that the whole library runs down to real libusb. A camera's link failure
// is a stalled bulk-in pipe here, its removal in the middle of a transfer a
// cable pulled after part of the data container, an unplug the "remove"
// event through libusb's hotplug.
#include <memory>
#include <vector>

#include "EmulatedCamera.h"
#include "UsbTestBed.h"
#include "reliability/Soak.h"
#include "transport/TransportBackend.h"
#include "transport/usb/UsbBackend.h"
#include "transport/usb/UsbDeviceId.h"

namespace lumacord::test::usb {
namespace {

// The test's cameras on the test bed, each behind its own emulated USB
// camera (created when it is first plugged in).
class EmulatedUsbBus : public CameraBus {
 public:
  std::string Plug(const std::shared_ptr<sim::Camera>& camera, int port) override {
    EmulatedCamera& emulated = For(camera);
    if (port < 0) port = 1;
    if (!UsbTestBed::Get().Plug(emulated, port)) return {};
    return Id(emulated);
  }
  bool Unplug(const std::string& id) override {
    for (const auto& emulated : cameras_) {
      if (emulated->Plugged() && Id(*emulated) == id) {
        UsbTestBed::Get().Unplug(*emulated);
        return true;
      }
    }
    return false;
  }
  bool Plugged(const sim::Camera& camera) override {
    for (const auto& emulated : cameras_) {
      if (&emulated->Camera() == &camera) return emulated->Plugged();
    }
    return false;
  }
  void UnplugAll() override {
    for (const auto& emulated : cameras_) {
      if (emulated->Plugged()) UsbTestBed::Get().Unplug(*emulated);
    }
  }
  // What the host did against the class rules, on any camera.
  std::vector<std::string> Violations() {
    std::vector<std::string> all;
    for (const auto& emulated : cameras_) {
      for (const std::string& what : emulated->Stats().violations) all.push_back(Id(*emulated) + ": " + what);
    }
    return all;
  }
  // Frees the emulated cameras: once nothing uses libusb any more.
  void Clear() { cameras_.clear(); }

 private:
  EmulatedCamera& For(const std::shared_ptr<sim::Camera>& camera) {
    for (const auto& emulated : cameras_) {
      if (emulated->SharedCamera() == camera) return *emulated;
    }
    cameras_.push_back(std::make_unique<EmulatedCamera>(camera));
    return *cameras_.back();
  }
  // The ID the backend gives the camera (its serial number makes it).
  static std::string Id(EmulatedCamera& emulated) {
    const EmulatedCameraOptions& options = emulated.Options();
    return transport::usb::MakeUsbDeviceId(options.vendorId, options.productId, emulated.Serial(), "");
  }

  std::vector<std::unique_ptr<EmulatedCamera>> cameras_;
};

class UsbSoakTest : public SoakTest {
 protected:
  void SetUp() override {
    backend_ = std::make_shared<transport::usb::UsbBackend>(transport::usb::UsbSettings{});
    transport::RegisterTransportBackend(backend_);
    SoakTest::SetUp();
  }
  void TearDown() override {
    SoakTest::TearDown();  // ends the manager and pulls every camera out
    transport::UnregisterTransportBackend(backend_.get());
    backend_.reset();
    bus_.Clear();
  }
  CameraBus& Bus() override { return bus_; }

  std::shared_ptr<transport::usb::UsbBackend> backend_;
  EmulatedUsbBus bus_;
};

TEST_F(UsbSoakTest, CamerasSurviveARandomMixOfCommandsAndFaults) {
  RunSoak(400, 20);
  // And the host kept to the class rules throughout, faults and all.
  for (const std::string& violation : bus_.Violations()) ADD_FAILURE() << violation;
}

}  // namespace
}  // namespace lumacord::test::usb
