// The lumacord command, run as a program in the test bed (it inherits the
// preload and the test bed's folder, and its device node requests reach the
// emulated cameras in this process): it finds USB cameras by default and
// says plainly when one is attached but cannot be claimed.
#include <gtest/gtest.h>

#include <chrono>

#include "UsbFixture.h"
#include "support/ChildProcess.h"

namespace lumacord::test::usb {
namespace {

// Runs `lumacord args` with this process's environment (the test bed's).
ChildResult RunCommand(const std::string& args) {
  ChildOptions options;
  options.args = {LUMACORD_CLI_PROGRAM, args};
  options.separateErrors = true;
  return RunChild(std::move(options), std::chrono::minutes(2));
}

TEST_F(UsbTest, TheCommandListsUsbCameras) {
  EmulatedCamera& camera = NewCamera("VARKO W 8");
  ASSERT_TRUE(UsbTestBed::Get().Plug(camera));
  const ChildResult listed = RunCommand("list");
  EXPECT_EQ(0, listed.exitCode) << listed.err;
  EXPECT_NE(std::string::npos, listed.out.find("usb:1209:0007:" + camera.Serial())) << listed.out;
}

TEST_F(UsbTest, TheCommandSaysWhenACameraCannotBeClaimed) {
  EmulatedCamera& camera = NewCamera();
  camera.SetClaimedByAnotherProgram(true);
  ASSERT_TRUE(UsbTestBed::Get().Plug(camera));
  const ChildResult listed = RunCommand("list");
  EXPECT_EQ(1, listed.exitCode) << "a failure, not 'no camera'";
  EXPECT_NE(std::string::npos, listed.err.find("a camera is attached but cannot be used: usb:1209:0007:" +
                                               camera.Serial() + ": the camera is in use by another program"))
      << listed.err;
}

}  // namespace
}  // namespace lumacord::test::usb
