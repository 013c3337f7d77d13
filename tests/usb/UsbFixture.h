// Tests of the USB backend against emulated cameras in the test bed: each
// test gets its own backend (its own libusb context), registered with the
// portable-device layer while it runs, and its cameras, which it plugs in.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EmulatedCamera.h"
#include "UsbTestBed.h"
#include "transport/PtpTransport.h"
#include "transport/usb/UsbBackend.h"

namespace lumacord::test::usb {

// Whether the library registered its USB backend when it loaded (the test
// program takes it out again, so that each test brings its own).
bool UsbBackendWasRegistered();

// Waits, polling `done` every few milliseconds, until it holds or `timeout`
// (real time) passed. For conditions that nothing signals (what libusb's
// hotplug thread has done).
bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

class UsbTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The backend's settings; tests of time limits make them short.
  virtual transport::usb::UsbSettings Settings() const { return {}; }

  // A camera (not yet plugged in) of `model`.
  EmulatedCamera& NewCamera(const std::string& model = "VARKO P5313", EmulatedCameraOptions options = {});
  // Plugs it in and refreshes until the backend lists it: its device ID.
  std::string PlugIn(EmulatedCamera& camera, int port = 1);
  void Pull(EmulatedCamera& camera) { UsbTestBed::Get().Unplug(camera); }
  // Whether the backend lists `deviceId`.
  bool Listed(const std::string& deviceId);
  // A transport with its session open.
  std::unique_ptr<transport::PtpTransport> Open(const std::string& deviceId);

  std::shared_ptr<transport::usb::UsbBackend> backend_;
  std::vector<std::unique_ptr<EmulatedCamera>> cameras_;
};

}  // namespace lumacord::test::usb
