// The lumacord command, run as a program in the test bed (it inherits the
// preload and the test bed's folder, and its device node requests reach the
// emulated cameras in this process): it finds USB cameras by default and
// says plainly when one is attached but cannot be claimed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "UsbFixture.h"

namespace lumacord::test::usb {
namespace {

struct ProgramResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs `lumacord args` with this process's environment.
ProgramResult RunCommand(const std::string& args) {
  const std::filesystem::path base = std::filesystem::temp_directory_path() /
                                     ("lumacord-usb-command-" + std::to_string(::getpid()));
  const std::string out = base.string() + ".out", err = base.string() + ".err";
  const std::string line = std::string("'") + LUMACORD_CLI_PROGRAM + "' " + args + " >'" + out + "' 2>'" + err + "'";
  const int status = std::system(line.c_str());
  ProgramResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = Slurp(out);
  result.err = Slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return result;
}

TEST_F(UsbTest, TheCommandListsUsbCameras) {
  EmulatedCamera& camera = NewCamera("VARKO W 8");
  ASSERT_TRUE(UsbTestBed::Get().Plug(camera));
  const ProgramResult listed = RunCommand("list");
  EXPECT_EQ(0, listed.exitCode) << listed.err;
  EXPECT_NE(std::string::npos, listed.out.find("usb:1209:0007:" + camera.Serial())) << listed.out;
}

TEST_F(UsbTest, TheCommandSaysWhenACameraCannotBeClaimed) {
  EmulatedCamera& camera = NewCamera();
  camera.SetClaimedByAnotherProgram(true);
  ASSERT_TRUE(UsbTestBed::Get().Plug(camera));
  const ProgramResult listed = RunCommand("list");
  EXPECT_EQ(1, listed.exitCode) << "a failure, not 'no camera'";
  EXPECT_NE(std::string::npos, listed.err.find("a camera is attached but cannot be used: usb:1209:0007:" +
                                               camera.Serial() + ": the camera is in use by another program"))
      << listed.err;
}

}  // namespace
}  // namespace lumacord::test::usb
