// The PtpTransport conformance suite over the USB backend: real libusb and
// an emulated camera in the test bed.
#define LUMACORD_CONFORMANCE_OTHER_BACKEND
#include "transport/TransportConformanceTest.cpp"

#include "EmulatedCamera.h"
#include "UsbFixture.h"

namespace lumacord::transport::testing {

// Names the backend in the test's name (instead of the factory's bytes).
void PrintTo(const TransportFactory& factory, std::ostream* out) { *out << factory.name; }

namespace {

// A backend of the test's own (so that it is the only one that sees the
// camera) and an emulated camera plugged into the test bed; the camera goes
// away as a USB camera does: the cable is pulled.
TransportUnderTest MakeUsbTransportUnderTest(const std::string& model) {
  TransportUnderTest t;
  auto emulated = std::make_shared<test::usb::EmulatedCamera>(sim::Camera::Create(model));
  auto backend = std::make_shared<usb::UsbBackend>();
  t.camera = emulated->SharedCamera();
  t.cleanUp = [emulated, backend]() mutable {
    backend.reset();
    emulated.reset();
  };
  if (!test::usb::UsbTestBed::Get().Plug(*emulated)) return t;
  backend->Refresh();
  std::vector<DeviceDescription> devices = backend->Enumerate();
  if (devices.size() != 1) return t;
  t.transport = backend->Connect(devices.front().deviceId);
  t.removeCamera = [emulated] { test::usb::UsbTestBed::Get().Unplug(*emulated); };
  // The camera withholds the answer.
  t.holdNextAnswer = [raw = emulated.get()](uint16_t opCode) { raw->WithholdAnswerTo(opCode); };
  t.waitHeld = [raw = emulated.get()] {
    return raw->WaitFor([](const test::usb::EmulatorStats& s) { return s.answersWithheld > 0; });
  };
  return t;
}

INSTANTIATE_TEST_SUITE_P(Usb, TransportConformance,
                         ::testing::Values(TransportFactory{"usb", &MakeUsbTransportUnderTest}),
                         [](const ::testing::TestParamInfo<TransportFactory>& info) { return info.param.name; });

}  // namespace
}  // namespace lumacord::transport::testing
