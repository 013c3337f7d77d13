// liveview against simulated cameras.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "CliFixture.h"
#include "device/DeviceRecords.h"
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

// Whether the camera was told to end live view while its session was open
// (closing the session ends it too).
bool EndedLiveView(const sim::Camera& camera) {
  const std::vector<uint16_t> codes = camera.TraceCodes();
  const auto end = std::find(codes.begin(), codes.end(), ptp::PTP_OC_END_LIVE_VIEW);
  return end != codes.end() && std::find(end, codes.end(), ptp::oc::CloseSession) != codes.end();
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

// The camera is unplugged while live view runs: the run fails naming the
// camera, instead of counting the frames it had and exiting 0.
TEST_F(CliTest, LiveViewWhoseCameraGoesFails) {
  auto camera = Plug("P5313");
  const std::string folder = Folder("frames");
  std::thread unplug([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (camera->LiveViewFrameCounter() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    sim::Bus::Instance().Unplug(*camera);
  });
  const CliResult result = Run({"liveview", "--seconds", "30", "--out", folder, "--json"});
  unplug.join();
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): live view ended: the camera was disconnected"));
  EXPECT_EQ(result.Json()["error"]["camera"], "sim:port1");
}

// Frames that start like a JPEG picture but are none: nothing is saved as a
// picture, and the run fails.
TEST_F(CliTest, LiveViewFramesThatAreNotJpegFail) {
  auto camera = Plug("P5313");
  std::vector<uint8_t> object(LIVEVIEW_HEADER_SIZE, 0);
  const std::string picture = "\xff\xd8not a picture";
  object.insert(object.end(), picture.begin(), picture.end());
  camera->OverrideData(ptp::PTP_OC_GET_LIVE_VIEW_IMAGE, object, sim::Repeat::Always);
  const std::string folder = Folder("frames");
  const CliResult result = Run({"liveview", "--seconds", "1", "--out", folder});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): live view frame 1 is not a JPEG picture"));
  EXPECT_THAT(Files(folder), IsEmpty());
  EXPECT_FALSE(camera->LiveViewRunning());
}

// A camera whose live view delivers nothing within the run has failed, also
// when the run is timed.
TEST_F(CliTest, LiveViewWithoutAnyFrameFails) {
  auto camera = Plug("P5313");
  camera->ForceResponse(ptp::PTP_OC_GET_LIVE_VIEW_IMAGE, ptp::rc::DeviceBusy, sim::Repeat::Always);
  const std::string folder = Folder("frames");
  const CliResult result = Run({"liveview", "--seconds", "0.3", "--out", folder});
  EXPECT_EQ(result.exitCode, 1) << result.out;
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): live view delivered no frame in 0.3 s"));
  EXPECT_FALSE(camera->LiveViewRunning());
}

// Ctrl-C ends a long run at once and stops live view on the camera; the
// frames saved until then are whole pictures.
TEST_F(CliTest, LiveViewStopsOnTheCameraAtCtrlC) {
  auto camera = Plug("P5313");
  const std::string folder = Folder("frames");
  const CliResult result = RunWhile({"liveview", "--seconds", "600", "--out", folder}, [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (camera->LiveViewFrameCounter() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    kill(getpid(), SIGINT);
  });
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_FALSE(camera->LiveViewRunning());
  EXPECT_TRUE(EndedLiveView(*camera));
  for (const std::string& name : Files(folder)) EXPECT_TRUE(IsJpeg(folder + "/" + name)) << name;
}

// A camera that stays busy after live view starts holds the start in its
// busy wait (for up to minutes): Ctrl-C or SIGTERM cancels the wait, and
// live view, which the camera switched on already, is stopped there.
TEST_F(CliTest, CtrlCOrSigtermCancelsTheStartOfLiveViewOnABusyCamera) {
  for (int signal : {SIGINT, SIGTERM}) {
    sim::Bus::Instance().UnplugAll();
    auto camera = Plug("P5313");
    camera->SetBusyAfterLiveViewStart(1000000);
    camera->StallNext(ptp::PTP_OC_DEVICE_READY);
    const CliResult result = RunWhile({"liveview", "--seconds", "600", "--out", Folder("frames")}, [&] {
      if (camera->WaitStalled(std::chrono::seconds(60))) kill(getpid(), signal);
      camera->ReleaseStall();
    });
    EXPECT_EQ(result.exitCode, 130) << signal << ": " << result.err;
    EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): starting live view was interrupted")) << signal;
    // Stopped by the command, not only by the end of the session.
    EXPECT_TRUE(EndedLiveView(*camera)) << signal;
  }
}

}  // namespace
}  // namespace lumacord::test
