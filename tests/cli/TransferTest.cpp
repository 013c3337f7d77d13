// capture, download and watch against simulated cameras.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "CliFixture.h"
#include "Limits.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Waits (real time) until folder holds `count` finished files and no download in progress.
bool WaitForFiles(const std::string& folder, size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    size_t finished = 0;
    bool temporary = false;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (name.size() > 4 && name.substr(name.size() - 4) == ".tmp") temporary = true;
      else ++finished;
    }
    if (finished >= count && !temporary) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// An object on the first card whose added-event waits in the camera's event
// list, as after a picture taken while no host listened.
uint32_t AddReportedObject(sim::Camera& camera, sim::ObjectSpec spec) {
  const uint32_t handle = camera.AddObject(spec);
  camera.EnqueueEventListEntry(ptp::ec::ObjectAdded, handle);
  return handle;
}

TEST_F(CliTest, CaptureDownloadsEveryShotUnderTheCamerasNames) {
  Plug("P5313");
  const std::string folder = Folder("shots");
  const CliResult result = Run({"capture", "--download", folder, "--count", "2", "--name", "camera"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<std::string> files = Files(folder);
  ASSERT_EQ(files.size(), 2u);
  for (const std::string& name : files) {
    EXPECT_THAT(name, ::testing::MatchesRegex("DSC_[0-9]{4}\\.JPG"));
    EXPECT_TRUE(IsJpeg(folder + "/" + name)) << name;
    EXPECT_THAT(result.out, HasSubstr("saved " + folder + "/" + name));
  }
}

TEST_F(CliTest, CaptureJsonListsEachShotsFilesAndRawPlusJpegGivesBoth) {
  auto camera = Plug("P5313");
  camera->SetCaptureKind(sim::CaptureKind::RawPlusJpeg);
  const std::string folder = Folder("shots");
  const CliResult result = Run({"capture", "--download", folder, "--count", "2", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json shots = result.Json()["shots"];
  ASSERT_EQ(shots.size(), 2u);
  for (const nlohmann::json& shot : shots) {
    const nlohmann::json files = shot["results"][0]["files"];
    ASSERT_EQ(files.size(), 2u) << shot.dump();
    EXPECT_EQ(shot["results"][0]["camera"], "sim:port1");
    for (const nlohmann::json& file : files) {
      EXPECT_TRUE(std::filesystem::exists(file["path"].get<std::string>()));
      EXPECT_EQ(file["bytes"], std::filesystem::file_size(file["path"].get<std::string>()));
    }
  }
  EXPECT_EQ(Files(folder).size(), 4u);
}

// Each RAW+JPEG shot lists its own two objects. A capture raises an
// object-added event per object; the first one's polling collects both, and
// the second one's, which finds nothing new, reports late, while the next
// shot is under way: that report does not mean the next shot's objects are in.
TEST_F(CliTest, CaptureWithoutDownloadListsEachRawPlusJpegShotsOwnTwoObjects) {
  auto camera = Plug("P5313");
  camera->SetCaptureKind(sim::CaptureKind::RawPlusJpeg);
  const CliResult result = Run({"capture", "--count", "3", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json shots = result.Json()["shots"];
  ASSERT_EQ(shots.size(), 3u);
  std::set<DWORD> all;
  for (const nlohmann::json& shot : shots) {
    const nlohmann::json objects = shot["results"][0]["objects"];
    EXPECT_EQ(objects.size(), 2u) << shot.dump();
    for (const nlohmann::json& handle : objects) all.insert(handle.get<DWORD>());
  }
  EXPECT_EQ(all.size(), 6u);
}

TEST_F(CliTest, CaptureWithDeleteLeavesNothingNewOnTheCamera) {
  auto camera = Plug("P5313");
  const size_t before = camera->ObjectHandles().size();
  const CliResult result = Run({"capture", "--download", Folder("shots"), "--delete"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(camera->ObjectHandles().size(), before);
}

TEST_F(CliTest, CaptureWithoutDownloadLeavesThePicturesOnTheCamera) {
  auto camera = Plug("P5313");
  const size_t before = camera->ObjectHandles().size();
  const CliResult result = Run({"capture", "--count", "2", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json shots = result.Json()["shots"];
  ASSERT_EQ(shots.size(), 2u);
  // Each shot reports its own new object, not those of the shot before.
  ASSERT_EQ(shots[0]["results"][0]["objects"].size(), 1u);
  ASSERT_EQ(shots[1]["results"][0]["objects"].size(), 1u);
  EXPECT_NE(shots[0]["results"][0]["objects"][0], shots[1]["results"][0]["objects"][0]);
  EXPECT_EQ(camera->ObjectHandles().size(), before + 2);
}

TEST_F(CliTest, CaptureAllTakesAndDownloadsOnEveryCamera) {
  Plug("P5313");
  Plug("P4");
  const std::string folder = Folder("shots");
  const CliResult result = Run({"capture", "--all", "--download", folder, "--name", "time", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json results = result.Json()["shots"][0]["results"];
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["camera"], "sim:port1");
  EXPECT_EQ(results[1]["camera"], "sim:port2");
  EXPECT_EQ(results[0]["files"].size(), 1u);
  EXPECT_EQ(results[1]["files"].size(), 1u);
  EXPECT_EQ(Files(folder).size(), 2u);
}

TEST_F(CliTest, CaptureThatTheCameraRefusesFailsWithItsErrorCode) {
  auto camera = Plug("P5313");
  camera->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, ptp::rc::StoreFull);
  const CliResult result = Run({"capture", "--download", Folder("shots")});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): taking a picture failed (device error 0x10000)"));
}

TEST_F(CliTest, DownloadFetchesWhatTheCameraReported) {
  auto camera = Plug("P5313");
  camera->PressShutter();  // nobody listens yet: the event waits in the camera's list
  camera->PressShutter();
  const std::string folder = Folder("in");
  const CliResult result = Run({"download", folder, "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json files = result.Json()["files"];
  ASSERT_EQ(files.size(), 2u);
  for (const nlohmann::json& file : files) EXPECT_TRUE(IsJpeg(file["path"].get<std::string>()));
  EXPECT_EQ(Files(folder).size(), 2u);

  const CliResult again = Run({"download", folder});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_THAT(again.out, HasSubstr("sim:port1: nothing to download"));
}

TEST_F(CliTest, DownloadCreatesItsFolderAndKeepsAnExistingFile) {
  auto camera = Plug("P5313");
  sim::ObjectSpec spec;
  spec.fileName = "KEEP.JPG";
  AddReportedObject(*camera, spec);
  const std::string folder = (m_scratch / "new" / "folder").string();
  std::filesystem::create_directories(folder);
  {
    std::ofstream existing(folder + "/KEEP.JPG");
    existing << "mine";
  }
  const CliResult result = Run({"download", folder, "--name", "camera"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::ifstream existing(folder + "/KEEP.JPG");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(existing), {}), "mine");
  EXPECT_THAT(result.err, HasSubstr("kept as " + folder + "/KEEP.tmp"));
  EXPECT_TRUE(IsJpeg(folder + "/KEEP.tmp"));
}

TEST_F(CliTest, DownloadThatBreaksOffLeavesNoFileUnderAFinalName) {
  auto camera = Plug("P5313");
  sim::ObjectSpec spec;
  spec.generatedSize = 3 * 0xF00000 / 2;  // two chunks
  AddReportedObject(*camera, spec);
  camera->FailTransport(ptp::oc::GetPartialObject);
  const std::string folder = Folder("in");
  const CliResult result = Run({"download", folder, "--json"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): downloading the picture failed (device error 0x10006)"));
  EXPECT_EQ(result.Json()["error"]["errorCode"], "0x10006");
  for (const std::string& name : Files(folder)) EXPECT_THAT(name, ::testing::EndsWith(".tmp"));
}

TEST_F(CliTest, LargeDownloadsDrawAProgressBarOnlyOnATerminal) {
  auto camera = Plug("P5313");
  sim::ObjectSpec big, small;
  big.generatedSize = 2 * 1024 * 1024;
  big.fileName = "BIG.JPG";
  small.fileName = "SMALL.JPG";
  small.data = std::vector<uint8_t>(1000, 0x55);
  const auto report = [&] {
    AddReportedObject(*camera, big);
    AddReportedObject(*camera, small);
  };
  report();
  const CliResult terminal = Run({"download", Folder("a"), "--name", "camera"}, true);
  ASSERT_EQ(terminal.exitCode, 0) << terminal.err;
  EXPECT_THAT(terminal.out, HasSubstr("BIG.JPG  [########################]  100%  2.0 MiB of 2.0 MiB"));
  EXPECT_THAT(terminal.out, Not(HasSubstr("SMALL.JPG  [")));
  EXPECT_THAT(terminal.out, HasSubstr("saved"));

  report();
  const CliResult plain = Run({"download", Folder("b"), "--name", "camera"});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  EXPECT_THAT(plain.out, Not(HasSubstr("[")));
  EXPECT_THAT(plain.out, Not(HasSubstr("\r")));
  EXPECT_THAT(plain.out, HasSubstr("BIG.JPG (2.0 MiB)"));

  report();
  const CliResult json = Run({"download", Folder("c"), "--json"}, true);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  EXPECT_EQ(json.Json()["files"].size(), 2u);
}

TEST_F(CliTest, WatchSavesEveryNewPictureUntilCtrlC) {
  auto camera = Plug("P5313");
  const std::string folder = Folder("watched");
  WatchedBuffer out;
  const CliResult result = RunUntilInterrupted({"watch", folder, "--name", "camera"}, out, [&] {
    camera->PressShutter();
    ASSERT_TRUE(out.WaitFor("saved"));
    camera->SetCaptureKind(sim::CaptureKind::RawPlusJpeg);
    camera->PressShutter();
    ASSERT_TRUE(WaitForFiles(folder, 3));
    ASSERT_TRUE(out.WaitFor(".NEF"));
  });
  ASSERT_EQ(result.exitCode, 130) << result.err;
  const std::vector<std::string> files = Files(folder);
  ASSERT_EQ(files.size(), 3u) << result.out;
  for (const std::string& name : files) {
    EXPECT_THAT(result.out, HasSubstr("sim:port1: saved " + folder + "/" + name));
  }
  EXPECT_THAT(result.out, HasSubstr("stopped; 3 new file(s)"));
}

TEST_F(CliTest, WatchJsonPrintsOneDocumentPerEvent) {
  auto camera = Plug("P5313");
  const std::string folder = Folder("watched");
  WatchedBuffer out;
  const CliResult result = RunUntilInterrupted({"watch", folder, "--json", "--delete"}, out, [&] {
    camera->PressShutter();
    ASSERT_TRUE(WaitForFiles(folder, 1));
    ASSERT_TRUE(out.WaitFor("\"saved\""));
  });
  ASSERT_EQ(result.exitCode, 130) << result.err;
  const std::vector<nlohmann::json> events = result.JsonLines();
  ASSERT_EQ(events.size(), 3u) << result.out;
  EXPECT_EQ(events[0]["event"], "watching");
  EXPECT_EQ(events[0]["cameras"], nlohmann::json({"sim:port1"}));
  EXPECT_EQ(events[1]["event"], "saved");
  EXPECT_EQ(events[1]["camera"], "sim:port1");
  EXPECT_TRUE(IsJpeg(events[1]["path"].get<std::string>()));
  EXPECT_EQ(events[2], nlohmann::json({{"event", "stopped"}, {"files", 1}, {"failed", 0}}));
}

TEST_F(CliTest, WatchStoppedAtOnceSavesNothingAndEndsCleanly) {
  Plug("P5313");
  const std::string folder = Folder("watched");
  WatchedBuffer out;
  const CliResult result = RunUntilInterrupted({"watch", folder}, out, [] {});
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_THAT(Files(folder), IsEmpty());
  EXPECT_THAT(result.out, HasSubstr("stopped; 0 new file(s)"));
}

// The camera goes in the middle of a download: watch says which camera,
// which step and why, goes on watching, and ends as a failure.
TEST_F(CliTest, WatchDownloadThatBreaksOffIsReportedAndLeavesNoFileUnderAFinalName) {
  auto camera = Plug("P5313");
  camera->SetImageSize(2000, 1500);
  const std::string folder = Folder("watched");
  WatchedBuffer out;
  const CliResult result = RunUntilInterrupted({"watch", folder}, out, [&] {
    camera->RemoveDuringData(ptp::oc::GetPartialObject, 1000);
    camera->PressShutter();
    ASSERT_TRUE(out.WaitFor("disconnected"));
  });
  EXPECT_EQ(result.exitCode, 1) << result.err;
  for (const std::string& name : Files(folder)) EXPECT_THAT(name, ::testing::EndsWith(".tmp"));
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): downloading the picture failed (device error 0x10006)"));
  EXPECT_THAT(result.out, HasSubstr("stopped; 0 new file(s) in " + folder + "; 1 download(s) failed"));
}

// A download the camera refuses: the picture stays on the camera (even with
// --delete) for the next run, the next picture is saved, and the run ends
// as a failure; in JSON the failure is an event of its own.
TEST_F(CliTest, WatchGoesOnAfterAFailedDownloadAndKeepsThePictureOnTheCamera) {
  auto camera = Plug("P5313");
  const std::string folder = Folder("watched");
  uint32_t refused = 0;
  WatchedBuffer out;
  const CliResult result = RunUntilInterrupted({"watch", folder, "--json", "--delete"}, out, [&] {
    camera->ForceResponse(ptp::oc::GetPartialObject, ptp::rc::GeneralError);
    const std::vector<uint32_t> first = camera->PressShutter();
    ASSERT_EQ(first.size(), 1u);
    refused = first[0];
    ASSERT_TRUE(out.WaitFor("\"failed\""));
    camera->PressShutter();
    ASSERT_TRUE(out.WaitFor("\"saved\""));
  });
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(Files(folder).size(), 1u);
  const std::vector<uint32_t> left = camera->ObjectHandles();
  EXPECT_NE(std::find(left.begin(), left.end(), refused), left.end());
  const std::vector<nlohmann::json> events = result.JsonLines();
  ASSERT_EQ(events.size(), 4u) << result.out;
  EXPECT_EQ(events[1]["event"], "failed");
  EXPECT_EQ(events[1]["camera"], "sim:port1");
  EXPECT_EQ(events[1]["errorCode"], "0x10006");
  EXPECT_THAT(events[1]["message"].get<std::string>(), HasSubstr("downloading the picture failed"));
  EXPECT_EQ(events[2]["event"], "saved");
  EXPECT_EQ(events[3], nlohmann::json({{"event", "stopped"}, {"files", 1}, {"failed", 1}}));
}

// A collection whose link breaks off reads as nothing new from the camera's
// error code alone; a camera that no longer answers has not said so.
TEST_F(CliTest, DownloadWhoseCollectionLosesTheCameraFails) {
  const std::vector<uint16_t> steps = {ptp::PTP_OC_GET_EVENT_LIST, ptp::oc::GetObjectInfo};
  for (uint16_t step : steps) {
    sim::Bus::Instance().UnplugAll();
    auto camera = Plug("P5313");
    AddReportedObject(*camera, sim::ObjectSpec{});
    camera->RemoveDuringData(step, 0);
    const std::string folder = Folder("in-" + std::to_string(step));
    const CliResult result = Run({"download", folder});
    EXPECT_EQ(result.exitCode, 1) << step << ": " << result.out;
    EXPECT_THAT(result.out, Not(HasSubstr("nothing to download"))) << step;
    EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): collecting the new pictures failed")) << step;
    EXPECT_THAT(result.err, HasSubstr("the camera no longer answers")) << step;
    EXPECT_THAT(Files(folder), IsEmpty()) << step;
  }
}

// A camera that keeps reporting new pictures is asked again only until the
// collection's time limit (here none: once), then its reported ones are
// downloaded. The second capture's events reach the camera's list only
// while the first collection reads the first capture's object, so one
// collection cannot take both: only asking again would find the second.
TEST_F(CliTest, DownloadStopsAskingForMoreAtItsTimeLimit) {
  auto camera = Plug("P5313");
  AddReportedObject(*camera, sim::ObjectSpec{});
  camera->EnqueueEventListEntry(ptp::ec::CaptureComplete, 0);
  camera->StallNext(ptp::oc::GetObjectInfo);
  cli::Limits().collection = std::chrono::milliseconds(0);
  const std::string folder = Folder("in");
  const CliResult result = RunWhile({"download", folder}, [&] {
    const bool stalled = camera->WaitStalled(std::chrono::seconds(60));
    if (stalled) {
      AddReportedObject(*camera, sim::ObjectSpec{});
      camera->EnqueueEventListEntry(ptp::ec::CaptureComplete, 0);
    }
    camera->ReleaseStall();
    EXPECT_TRUE(stalled);
  });
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): the camera kept reporting new pictures for 0 s"));
  EXPECT_EQ(Files(folder).size(), 1u);
  // The second capture waits in the camera for the next run.
  EXPECT_EQ(camera->PendingEventList().size(), 2u);
}

// Ctrl-C while a list is downloaded: the download in flight is told of it,
// nothing further is downloaded, and no temporary file stays behind.
TEST_F(CliTest, DownloadOfAListStopsAtCtrlC) {
  auto camera = Plug("P5313");
  sim::ObjectSpec first, second;
  first.fileName = "FIRST.JPG";
  second.fileName = "SECOND.JPG";
  AddReportedObject(*camera, first);
  AddReportedObject(*camera, second);
  camera->StallNext(ptp::oc::GetPartialObject);
  const std::string folder = Folder("in");
  const CliResult result = RunWhile({"download", folder}, [&] {
    if (camera->WaitStalled(std::chrono::seconds(60))) kill(getpid(), SIGINT);
    camera->ReleaseStall();
  });
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_THAT(result.err, HasSubstr("Ctrl-C: stopping once the transfer in progress on sim:port1 ends"));
  EXPECT_THAT(result.err, HasSubstr("downloading was interrupted"));
  EXPECT_EQ(Files(folder), std::vector<std::string>{"FIRST.JPG"});
  EXPECT_TRUE(IsJpeg(folder + "/FIRST.JPG"));
}

// Ctrl-C while the cameras are being connected: the subcommand does not run
// (no picture is taken).
TEST_F(CliTest, CtrlCWhileConnectingRunsNoSubcommand) {
  auto camera = Plug("P5313");
  camera->StallNext(ptp::oc::OpenSession);
  const CliResult result = RunWhile({"capture"}, [&] {
    if (camera->WaitStalled(std::chrono::seconds(60))) kill(getpid(), SIGINT);
    camera->ReleaseStall();
  });
  EXPECT_EQ(result.exitCode, 130) << result.err;
  for (uint16_t code : camera->TraceCodes()) EXPECT_NE(code, ptp::PTP_OC_CAPTURE_IN_MEDIA);
}

// Between shots of a series the command waits ten minutes, and Ctrl-C
// after the first shot's picture ends the run (in that wait, or before it).
TEST_F(CliTest, CaptureAtIntervalsStopsAtCtrlC) {
  Plug("P5313");
  const std::string folder = Folder("shots");
  WatchedBuffer out;
  const CliResult result = RunUntilInterrupted(
      {"capture", "--download", folder, "--count", "5", "--interval", "600"}, out, [] {}, "saved");
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_EQ(Files(folder).size(), 1u);
}

}  // namespace
}  // namespace lumacord::test
