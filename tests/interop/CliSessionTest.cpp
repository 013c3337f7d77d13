// The lumacord command with --ptpip driving lumacord-camsim, program against
// program: exposure information, a capture with its download, live-view
// frames, a wireless profile copied from one place to another; and `watch`
// seeing the server go and come back under the same device ID.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Camsim.h"

namespace lumacord::interop {
namespace {

using namespace std::chrono_literals;

#ifdef LUMACORD_CLI_PATH
const char* const kCli = LUMACORD_CLI_PATH;
#else
const char* const kCli = nullptr;
#endif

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
    ChildOptions options;
    options.args = {kCli, "--ptpip", camsim_->Address()};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.environment.push_back("LUMACORD_SIM_CAMERAS=");  // this camera only
    return RunChild(options, 120s);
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
  ChildOptions options;
  options.args = {kCli, "--ptpip", camsim_->Address(), "watch", scratch_.Path()};
  options.environment.push_back("LUMACORD_SIM_CAMERAS=");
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

}  // namespace
}  // namespace lumacord::interop
