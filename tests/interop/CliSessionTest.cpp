// The lumacord command with --ptpip driving lumacord-camsim, program against
// program: exposure information, a capture with its download, live-view
// frames, a wireless profile copied from one place to another; `watch`
// seeing the server go and come back under the same device ID; the camera's
// answer in a failure's message, and Ctrl-C in a busy camera's live view.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "Camsim.h"

namespace lumacord::interop {
namespace {

using namespace std::chrono_literals;

const char* const kCli = CliPath();

size_t FilesIn(const std::string& folder) {
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
  return count;
}

class PtpipCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (kCli == nullptr) GTEST_SKIP() << "the lumacord command is not built here";
    camsim_ = std::make_unique<Camsim>(std::vector<std::string>{"--model", "VARKO W 8"});
    ASSERT_TRUE(camsim_->Serving()) << camsim_->Output();
    id_ = "ptpip:" + camsim_->Address();
  }
  ChildResult Lumacord(std::vector<std::string> args) {
    return RunChild(LumacordOptions(camsim_->Address(), args), 120s);
  }

  ScratchFolder scratch_{"ptpip-cli"};
  std::unique_ptr<Camsim> camsim_;
  std::string id_;
};

TEST_F(PtpipCli, AWholeSessionProgramAgainstProgram) {
  const ChildResult info = Lumacord({"info", "--json"});
  ASSERT_EQ(0, info.exitCode) << info.out;
  EXPECT_NE(std::string::npos, info.out.find("\"id\":\"" + id_ + "\"")) << info.out;
  EXPECT_NE(std::string::npos, info.out.find("\"batteryLevel\":80")) << info.out;

  const std::string shots = scratch_.Path() + "/shots";
  const ChildResult capture = Lumacord({"capture", "--download", shots});
  ASSERT_EQ(0, capture.exitCode) << capture.out;
  EXPECT_EQ(1u, FilesIn(shots));

  const std::string frames = scratch_.Path() + "/frames";
  const ChildResult liveview = Lumacord({"liveview", "--frames", "3", "--out", frames});
  ASSERT_EQ(0, liveview.exitCode) << liveview.out;
  EXPECT_LE(3u, FilesIn(frames));

  const std::string profile = scratch_.Path() + "/home.json";
  const ChildResult get = Lumacord({"wifi", "get", "0", "--out", profile});
  ASSERT_EQ(0, get.exitCode) << get.out;
  const ChildResult set = Lumacord({"wifi", "set", "2", profile});
  ASSERT_EQ(0, set.exitCode) << set.out;
  const ChildResult back = Lumacord({"wifi", "get", "2", "--json"});
  ASSERT_EQ(0, back.exitCode) << back.out;
  EXPECT_NE(std::string::npos, back.out.find("\"name\":\"HOME\"")) << back.out;
  EXPECT_NE(std::string::npos, back.out.find("\"ssid\":\"SIMNET\"")) << back.out;
}

TEST_F(PtpipCli, WatchSeesTheServerGoAndComeBack) {
  const ChildOptions options = LumacordOptions(camsim_->Address(), {"watch", scratch_.Path()});
  ChildProcess watch(options);
  ASSERT_TRUE(watch.WaitForLine("watching 1 camera", 60s)) << watch.Output();
  const uint16_t port = camsim_->Port();
  EXPECT_EQ(0, camsim_->Stop());
  EXPECT_TRUE(watch.WaitForLine(id_ + ": disconnected", 60s)) << watch.Output();
  camsim_ = std::make_unique<Camsim>(std::vector<std::string>{"--model", "VARKO W 8"}, port);
  ASSERT_TRUE(camsim_->Serving()) << camsim_->Output();
  EXPECT_TRUE(watch.WaitForLine(id_ + ": connected", 60s)) << watch.Output();
  watch.Signal(SIGINT);
  EXPECT_EQ(watch.Wait(60s), 130) << watch.Output();
  EXPECT_TRUE(watch.WaitForLine("stopped; ", 10s)) << watch.Output();
}

// The camera's own answer reaches the message over PTP/IP: a wrong wireless
// password is the camera's Access Denied.
TEST(PtpipCliFailures, AWrongWirelessPasswordNamesTheCamerasAnswer) {
  if (kCli == nullptr) GTEST_SKIP() << "the lumacord command is not built here";
  ScratchFolder scratch("ptpip-cli-auth");
  Camsim camsim({"--model", "VARKO W 8", "--wireless-password", "right"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  const std::string wrong = scratch.Path() + "/wrong.txt";
  std::ofstream(wrong) << "wrong\n";
  const ChildOptions options = LumacordOptions(camsim.Address(), {"wifi", "auth", "--password-file", wrong});
  const ChildResult result = RunChild(options, 120s);
  EXPECT_EQ(1, result.exitCode) << result.out;
  EXPECT_NE(std::string::npos, result.out.find("authenticating to the wireless function failed (device error "
                                               "0x1F09F): the camera answered Access Denied (0x200F)"))
      << result.out;
}

// A camera that stays busy after live view starts holds the start in its
// busy wait for minutes: Ctrl-C cancels the wait, live view is ended on the
// camera (which had switched it on), and the program exits with 130 within
// a few seconds (the camera's settling after the stop included).
TEST(PtpipCliFailures, CtrlCDuringABusyLiveViewStartEndsLiveViewOnTheCamera) {
  if (kCli == nullptr) GTEST_SKIP() << "the lumacord command is not built here";
  ScratchFolder scratch("ptpip-cli-busy");
  Camsim camsim({"--model", "VARKO W 8", "--verbose", "--busy-after-liveview", "1000000"});
  ASSERT_TRUE(camsim.Serving()) << camsim.Output();
  const ChildOptions options =
      LumacordOptions(camsim.Address(), {"liveview", "--seconds", "600", "--out", scratch.Path()});
  ChildProcess liveview(options);
  ASSERT_TRUE(camsim.process().WaitForText("DeviceReady", 60s)) << camsim.Output() << liveview.Output();
  const auto signalled = std::chrono::steady_clock::now();
  liveview.Signal(SIGINT);
  EXPECT_EQ(liveview.Wait(60s), 130) << liveview.Output();
  const auto stopping = std::chrono::steady_clock::now() - signalled;
  EXPECT_LT(stopping, 10s);
  ::testing::Test::RecordProperty(
      "stop_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(stopping).count()));
  EXPECT_NE(std::string::npos, liveview.Output().find("starting live view was interrupted")) << liveview.Output();
  EXPECT_TRUE(camsim.process().WaitForText("EndLiveView", 10s)) << camsim.Output();
}

}  // namespace
}  // namespace lumacord::interop
