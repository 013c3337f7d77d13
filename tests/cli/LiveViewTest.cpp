// liveview against simulated cameras.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "CliFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(CliTest, LiveViewSavesDistinctFramesAndReportsTheRate) {
  auto camera = Plug("P5313");
  const std::string folder = Folder("frames");
  const CliResult result = Run({"liveview", "--frames", "4", "--out", folder});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(Files(folder), ElementsAre("frame-0001.jpg", "frame-0002.jpg", "frame-0003.jpg", "frame-0004.jpg"));
  for (const std::string& name : Files(folder)) EXPECT_TRUE(IsJpeg(folder + "/" + name)) << name;
  for (int i = 1; i < 4; ++i) {
    EXPECT_NE(Contents(folder + "/frame-000" + std::to_string(i) + ".jpg"),
              Contents(folder + "/frame-000" + std::to_string(i + 1) + ".jpg"));
  }
  EXPECT_THAT(result.out, HasSubstr("sim:port1: 4 frames in"));
  EXPECT_THAT(result.out, HasSubstr("frames/s"));
  EXPECT_FALSE(camera->LiveViewRunning());
}

TEST_F(CliTest, LiveViewJsonAndASecondRunKeepTheFirstRunsFrames) {
  Plug("BriskelA");
  const std::string folder = Folder("frames");
  ASSERT_EQ(Run({"liveview", "--frames", "2", "--out", folder}).exitCode, 0);
  const std::string first = Contents(folder + "/frame-0001.jpg");
  const CliResult result = Run({"liveview", "--frames", "2", "--out", folder, "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json json = result.Json();
  EXPECT_EQ(json["camera"], "sim:port1");
  EXPECT_EQ(json["frames"], 2);
  EXPECT_GT(json["framesPerSecond"].get<double>(), 0);
  EXPECT_EQ(json["files"], nlohmann::json({folder + "/frame-0003.jpg", folder + "/frame-0004.jpg"}));
  EXPECT_EQ(Files(folder).size(), 4u);
  EXPECT_EQ(Contents(folder + "/frame-0001.jpg"), first);
}

TEST_F(CliTest, LiveViewForSecondsEndsOnTime) {
  Plug("P5313");
  const std::string folder = Folder("frames");
  const CliResult result = Run({"liveview", "--seconds", "0.3", "--out", folder, "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_LE(result.Json()["seconds"].get<double>(), 0.3);
  EXPECT_EQ(result.Json()["files"].size(), Files(folder).size());
}

TEST_F(CliTest, LiveViewTheCameraProhibitsFailsWithItsErrorCode) {
  auto camera = Plug("P5313");
  camera->SetPropertyValue(ptp::PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, 1);
  const std::string folder = Folder("frames");
  const CliResult result = Run({"liveview", "--frames", "2", "--out", folder});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): switching live view failed (device error 0x10002)"));
  EXPECT_THAT(Files(folder), IsEmpty());
}

}  // namespace
}  // namespace lumacord::test
