// capture, download and watch against simulated cameras.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "CliFixture.h"
#include "Limits.h"
#include "lumacord/platform/File.h"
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

// Fails every file step of one kind that the library takes in `folder`
// with the errno `error`, as a full disk or a read-only folder would, while
// it lives (the command's runs end their device threads before it goes).
class FailingFiles {
 public:
  FailingFiles(platform::FileStep step, const std::string& folder, int error)
      : m_previous(platform::SetFileObserver([step, folder, error](platform::FileStep taken, const char* path) {
          return taken == step && std::string(path).rfind(folder, 0) == 0 ? error : 0;
        })) {}
  ~FailingFiles() { platform::SetFileObserver(m_previous); }

 private:
  platform::FileObserver m_previous;
};

size_t Count(const std::vector<uint16_t>& codes, uint16_t code) {
  return static_cast<size_t>(std::count(codes.begin(), codes.end(), code));
}

bool Holds(const std::vector<uint32_t>& handles, uint32_t handle) {
  return std::find(handles.begin(), handles.end(), handle) != handles.end();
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

// Today's date in UTC as a pattern's %Y/%m/%d gives it.
std::string UtcDay() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y/%m/%d", &tm);
  return day;
}

TEST_F(CliTest, CaptureByAPatternGivesEachShotsRawAndJpegOneStemUnderItsDay) {
  auto camera = Plug("P5313");
  camera->SetCaptureKind(sim::CaptureKind::RawPlusJpeg);
  const std::string folder = Folder("shots");
  const std::string before = UtcDay();
  const CliResult result = Run({"capture", "--download", folder, "--count", "2", "--filename",
                                "%Y/%m/%d/shot-%3n-%f.%C", "--counter-start", "7", "--utc"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string day = std::filesystem::exists(folder + "/" + before) ? before : UtcDay();
  EXPECT_THAT(Files(folder), IsEmpty());
  const std::vector<std::string> files = Files(folder + "/" + day);
  ASSERT_EQ(files.size(), 4u) << result.out;
  // Sorted: shot 7's two files, then shot 8's; each pair shares its stem.
  for (size_t shot = 0; shot < 2; ++shot) {
    const std::string& first = files[2 * shot];
    const std::string& second = files[2 * shot + 1];
    const std::string prefix = "shot-00" + std::to_string(7 + shot) + "-";
    EXPECT_EQ(first.rfind(prefix, 0), 0u) << first;
    EXPECT_EQ(first.substr(0, first.find_last_of('.')), second.substr(0, second.find_last_of('.')));
    EXPECT_NE(first, second);
    EXPECT_THAT(result.out, HasSubstr("saved " + folder + "/" + day + "/" + first));
  }
}

TEST_F(CliTest, APatternsNameTakenAlreadyGetsTheNextFreeOneAndSaysSo) {
  auto camera = Plug("P5313");
  sim::ObjectSpec spec;
  spec.fileName = "KEEP.JPG";
  AddReportedObject(*camera, spec);
  const std::string folder = Folder("in");
  {
    std::ofstream existing(folder + "/KEEP.JPG");
    existing << "mine";
  }
  const CliResult result = Run({"download", folder, "--filename", "%f.%C"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  std::ifstream existing(folder + "/KEEP.JPG");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(existing), {}), "mine");
  EXPECT_EQ(Files(folder), (std::vector<std::string>{"KEEP.JPG", "KEEP_1.JPG"}));
  EXPECT_TRUE(IsJpeg(folder + "/KEEP_1.JPG"));
  EXPECT_THAT(result.err, HasSubstr(folder + "/KEEP.JPG exists already, so the picture was saved as " + folder +
                                    "/KEEP_1.JPG"));
}

TEST_F(CliTest, APatternThatLeavesTheFolderIsAUsageErrorBeforeAnything) {
  auto camera = Plug("P5313");
  AddReportedObject(*camera, sim::ObjectSpec{});
  const std::string folder = (m_scratch / "never").string();
  for (const char* pattern : {"../%f.%C", "/tmp/%f.%C", "%Y/../../%f"}) {
    const CliResult result = Run({"download", folder, "--filename", pattern});
    EXPECT_EQ(result.exitCode, 2) << pattern;
    EXPECT_THAT(result.err, HasSubstr("pattern")) << pattern;
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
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

// The message names the camera's own answer beside the library's code.
TEST_F(CliTest, CaptureThatTheCameraRefusesFailsWithItsErrorCodeAndAnswer) {
  const std::pair<uint16_t, const char*> answers[] = {{ptp::rc::StoreFull, "Store Full (0x200C)"},
                                                      {ptp::rc::DeviceBusy, "Device Busy (0x2019)"}};
  auto camera = Plug("P5313");
  for (const auto& [code, name] : answers) {
    camera->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, code);
    const CliResult result = Run({"capture", "--download", Folder("shots")});
    EXPECT_EQ(result.exitCode, 1) << name;
    EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): taking a picture failed (device error 0x10000): "
                                      "the camera answered " + std::string(name)));
  }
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
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): downloading the picture failed (device error 0x10006): "
                                    "the camera gave no answer"));
  EXPECT_EQ(result.Json()["error"]["errorCode"], "0x10006");
  for (const std::string& name : Files(folder)) EXPECT_THAT(name, ::testing::EndsWith(".tmp"));
}

// A download that this computer cannot store is a file error (exit 4) with
// the system's reason, not a camera failure; the picture stays on the
// camera (also with --delete). No partial file is left; a picture whose
// data could not be made durable stays whole beside the camera's copy.
TEST_F(CliTest, DownloadIntoAFolderThatCannotTakeItIsAFileError) {
  const struct {
    platform::FileStep step;
    int error;
    const char* reason;
    size_t files;
  } cases[] = {
      {platform::FileStep::Write, ENOSPC, "No space left on device", 0},
      {platform::FileStep::Create, EROFS, "Read-only file system", 0},
      {platform::FileStep::Create, EACCES, "Permission denied", 0},
      {platform::FileStep::Sync, EIO, "Input/output error", 1},
  };
  auto camera = Plug("P5313");
  for (const auto& c : cases) {
    const uint32_t handle = AddReportedObject(*camera, sim::ObjectSpec{});
    const std::string folder = Folder("in-" + std::to_string(c.error));
    FailingFiles failing(c.step, folder, c.error);
    const CliResult result = Run({"download", folder, "--delete", "--json"});
    EXPECT_EQ(result.exitCode, 4) << c.reason << ": " << result.err;
    EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): downloading the picture failed: cannot write in " +
                                      folder + ": " + c.reason));
    EXPECT_THAT(result.err, Not(HasSubstr("device error"))) << c.reason;
    EXPECT_EQ(result.Json()["error"]["exitCode"], 4) << c.reason;
    const std::vector<std::string> files = Files(folder);
    EXPECT_EQ(files.size(), c.files) << c.reason;
    for (const std::string& name : files) EXPECT_TRUE(IsJpeg(folder + "/" + name)) << c.reason << ": " << name;
    EXPECT_TRUE(Holds(camera->ObjectHandles(), handle)) << c.reason;
  }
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

// The camera holds the only chunk a third of the way: the bar shows the
// bytes that have arrived, not the empty file, before the chunk ends.
TEST_F(CliTest, TheBarMovesWhileAChunkArrives) {
  auto camera = Plug("P5313");
  sim::ObjectSpec held;
  held.generatedSize = 0xF00000;
  held.fileName = "HELD.JPG";
  AddReportedObject(*camera, held);
  camera->HoldDataAfter(ptp::oc::GetPartialObject, 5u << 20);
  WatchedBuffer out;
  bool shown = false;
  std::thread releaser([&] {
    if (!camera->WaitStalled(std::chrono::seconds(60))) return;
    shown = out.WaitFor("HELD  [########----------------]  33%  5.0 MiB of 15.0 MiB");
    camera->ReleaseStall();
  });
  const CliResult result = Run({"download", Folder("held"), "--name", "camera"}, out, true);
  releaser.join();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(shown) << result.out.substr(0, 2000);
  EXPECT_THAT(result.out, HasSubstr("HELD.JPG  [########################]  100%  15.0 MiB of 15.0 MiB"));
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

TEST_F(CliTest, WatchByAPatternNamesEachShotOnceAndStartsItsCounterWhereAsked) {
  auto camera = Plug("P5313");
  camera->SetCaptureKind(sim::CaptureKind::RawPlusJpeg);
  const std::string folder = Folder("watched");
  WatchedBuffer out;
  const CliResult result =
      RunUntilInterrupted({"watch", folder, "--filename", "cam/%3n-%f", "--counter-start", "0"}, out, [&] {
        camera->PressShutter();
        ASSERT_TRUE(out.WaitFor(".NEF"));
        ASSERT_TRUE(out.WaitFor(".JPG"));
      });
  ASSERT_EQ(result.exitCode, 130) << result.err;
  const std::vector<std::string> files = Files(folder + "/cam");
  ASSERT_EQ(files.size(), 2u) << result.out;
  EXPECT_THAT(Files(folder), IsEmpty());
  for (const std::string& name : files) {
    EXPECT_EQ(name.rfind("000-", 0), 0u) << name;
    EXPECT_EQ(name.substr(0, name.find_last_of('.')), files[0].substr(0, files[0].find_last_of('.')));
    EXPECT_THAT(result.out, HasSubstr("sim:port1: saved " + folder + "/cam/" + name));
  }
  EXPECT_THAT(result.out, HasSubstr("stopped; 2 new file(s)"));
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

// A download that cannot be stored is reported as a file error, watching
// goes on, and the run ends with that failure's code.
TEST_F(CliTest, WatchIntoAFullDiskReportsItAndEndsWithAFileError) {
  auto camera = Plug("P5313");
  const std::string folder = Folder("watched");
  FailingFiles full(platform::FileStep::Write, folder, ENOSPC);
  WatchedBuffer out;
  const CliResult result = RunUntilInterrupted({"watch", folder, "--json"}, out, [&] {
    camera->PressShutter();
    ASSERT_TRUE(out.WaitFor("\"failed\""));
  });
  EXPECT_EQ(result.exitCode, 4) << result.err;
  EXPECT_THAT(result.err, HasSubstr("downloading the picture failed: cannot write in " + folder +
                                    ": No space left on device"));
  EXPECT_THAT(Files(folder), IsEmpty());
}

// A collection that breaks off on the device thread (the camera answered
// an object's information with an error) is only announced by the library:
// watch asks the camera itself, reports the failure with the camera's
// answer, and the picture is saved once the camera answers again.
TEST_F(CliTest, WatchReportsAFailedCollectionAndSavesItsPictureLater) {
  auto camera = Plug("P5313");
  const std::string folder = Folder("watched");
  WatchedBuffer out;
  const CliResult result = RunUntilInterrupted({"watch", folder, "--json"}, out, [&] {
    camera->ForceResponse(ptp::oc::GetObjectInfo, ptp::rc::GeneralError, sim::Repeat::Always);
    camera->PressShutter();
    ASSERT_TRUE(out.WaitFor("\"failed\""));
    camera->ClearFaults();
    camera->PressShutter();
    ASSERT_TRUE(WaitForFiles(folder, 2));
  });
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_EQ(Files(folder).size(), 2u) << result.out;
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (P5313): collecting the new pictures failed (device error "
                                    "0x10003): the camera answered General Error (0x2002)"));
  const std::vector<nlohmann::json> events = result.JsonLines();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), nlohmann::json({{"event", "stopped"}, {"files", 2}, {"failed", 1}}));
}

// A collection whose link breaks off says so, with the cause.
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
    EXPECT_THAT(result.err, HasSubstr("failed (device error 0x10003): the camera gave no answer")) << step;
    EXPECT_THAT(Files(folder), IsEmpty()) << step;
  }
}

// The event polling or an object's information fails once: the run names
// the step and the camera's answer (or its silence) and fails, and the
// picture is not lost: the command asks once more (the library lists then
// what the failed collection could not), downloads it, and the next run
// finds nothing left. A polling that keeps failing leaves the events in
// the camera, and the next run downloads the picture.
TEST_F(CliTest, DownloadWhoseCollectionBreaksOffNamesTheStepAndLosesNoPicture) {
  const struct {
    const char* what;
    std::function<void(sim::Camera&, sim::Repeat)> fault;
    const char* cause;
  } faults[] = {
      {"event list refused",
       [](sim::Camera& c, sim::Repeat r) { c.ForceResponse(ptp::PTP_OC_GET_EVENT_LIST, ptp::rc::GeneralError, r); },
       "the camera answered General Error (0x2002)"},
      {"event list lost", [](sim::Camera& c, sim::Repeat r) { c.FailTransport(ptp::PTP_OC_GET_EVENT_LIST, r); },
       "the camera gave no answer"},
      {"object information refused",
       [](sim::Camera& c, sim::Repeat r) { c.ForceResponse(ptp::oc::GetObjectInfo, ptp::rc::GeneralError, r); },
       "the camera answered General Error (0x2002)"},
  };
  const std::string failed = "camera sim:port1 (P5313): collecting the new pictures failed (device error 0x10003): ";
  for (const auto& f : faults) {
    sim::Bus::Instance().UnplugAll();
    auto camera = Plug("P5313");
    camera->PressShutter();
    f.fault(*camera, sim::Repeat::Once);
    const std::string folder = Folder(std::string("in-") + f.what);
    const CliResult result = Run({"download", folder});
    EXPECT_EQ(result.exitCode, 1) << f.what << ": " << result.out;
    EXPECT_THAT(result.err, HasSubstr(failed + f.cause)) << f.what;
    EXPECT_THAT(result.out, Not(HasSubstr("nothing to download"))) << f.what;
    ASSERT_EQ(Files(folder).size(), 1u) << f.what << ": " << result.out;
    EXPECT_TRUE(IsJpeg(folder + "/" + Files(folder)[0])) << f.what;
    const CliResult next = Run({"download", folder});
    EXPECT_EQ(next.exitCode, 0) << f.what << ": " << next.err;
    EXPECT_THAT(next.out, HasSubstr("nothing to download")) << f.what;
  }
  for (size_t i = 0; i < 2; ++i) {
    sim::Bus::Instance().UnplugAll();
    auto camera = Plug("P5313");
    camera->PressShutter();
    faults[i].fault(*camera, sim::Repeat::Always);
    const std::string folder = Folder(std::string("always-") + faults[i].what);
    const CliResult result = Run({"download", folder});
    EXPECT_EQ(result.exitCode, 1) << faults[i].what;
    EXPECT_THAT(result.err, HasSubstr(failed + faults[i].cause)) << faults[i].what;
    EXPECT_THAT(Files(folder), IsEmpty()) << faults[i].what;
    camera->ClearFaults();
    const CliResult next = Run({"download", folder});
    EXPECT_EQ(next.exitCode, 0) << faults[i].what << ": " << next.err;
    EXPECT_EQ(Files(folder).size(), 1u) << faults[i].what;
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

// Ctrl-C while a list is downloaded: the download in flight is cancelled,
// nothing further is downloaded, no temporary file stays behind and both
// pictures stay on the camera.
TEST_F(CliTest, DownloadOfAListStopsAtCtrlC) {
  auto camera = Plug("P5313");
  sim::ObjectSpec first, second;
  first.fileName = "FIRST.JPG";
  second.fileName = "SECOND.JPG";
  const uint32_t firstHandle = AddReportedObject(*camera, first);
  const uint32_t secondHandle = AddReportedObject(*camera, second);
  camera->StallNext(ptp::oc::GetPartialObject);
  const std::string folder = Folder("in");
  WatchedBuffer err;
  const CliResult result = RunWhile(
      {"download", folder},
      [&] {
        // The chunk in flight is held until the cancel was made.
        if (camera->WaitStalled(std::chrono::seconds(60))) {
          kill(getpid(), SIGINT);
          EXPECT_TRUE(err.WaitFor("Ctrl-C: cancelling the download from sim:port1"));
        }
        camera->ReleaseStall();
      },
      &err);
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_THAT(result.err, HasSubstr("Ctrl-C: cancelling the download from sim:port1; the picture stays on the camera"));
  EXPECT_THAT(result.err, HasSubstr("downloading was interrupted"));
  EXPECT_EQ(Count(camera->TraceCodes(), ptp::oc::GetPartialObject), 1u) << "nothing after the chunk in flight";
  EXPECT_THAT(Files(folder), IsEmpty());
  EXPECT_TRUE(Holds(camera->ObjectHandles(), firstHandle));
  EXPECT_TRUE(Holds(camera->ObjectHandles(), secondHandle));
}

// Ctrl-C or SIGTERM in the middle of a download of hundreds of MiB cancels
// it: the camera serves no more than the chunk in flight, the temporary
// file goes, the picture stays on the camera (--delete notwithstanding),
// and the run ends with 130 at once. The time from the signal to the end of
// the run (the chunk in flight included) is recorded.
TEST_F(CliTest, CtrlCOrSigtermCancelsALargeDownload) {
  for (int signal : {SIGINT, SIGTERM}) {
    sim::Bus::Instance().UnplugAll();
    auto camera = Plug("P5313");
    sim::ObjectSpec big;
    big.generatedSize = 40ull * 0xF00000;  // 600 MiB in 40 chunks
    const uint32_t handle = AddReportedObject(*camera, big);
    camera->StallNext(ptp::oc::GetPartialObject);
    const std::string folder = Folder("in-" + std::to_string(signal));
    WatchedBuffer err;
    std::chrono::steady_clock::time_point signalled;
    const CliResult result = RunWhile(
        {"download", folder, "--delete"},
        [&] {
          // The chunk in flight is held until the cancel was made.
          if (camera->WaitStalled(std::chrono::seconds(60))) {
            signalled = std::chrono::steady_clock::now();
            kill(getpid(), signal);
            EXPECT_TRUE(err.WaitFor("Ctrl-C: cancelling the download from sim:port1"));
          }
          camera->ReleaseStall();
        },
        &err);
    const auto stopping = std::chrono::steady_clock::now() - signalled;
    EXPECT_EQ(result.exitCode, 130) << signal << ": " << result.err;
    EXPECT_THAT(result.err, HasSubstr("downloading was interrupted")) << signal;
    EXPECT_LE(Count(camera->TraceCodes(), ptp::oc::GetPartialObject), 1u) << signal;
    EXPECT_THAT(Files(folder), IsEmpty()) << signal;
    EXPECT_TRUE(Holds(camera->ObjectHandles(), handle)) << signal;
    EXPECT_LT(stopping, std::chrono::seconds(20)) << signal;
    RecordProperty("stop_ms_" + std::to_string(signal),
                   std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(stopping).count()));
  }
}

// Ctrl-C while the cameras are being connected ends the connection
// attempts (a camera that refuses its session is tried five times) and runs
// no subcommand (no picture is taken).
TEST_F(CliTest, CtrlCWhileConnectingRunsNoSubcommand) {
  auto camera = Plug("P5313");
  // Finding the cameras opens sessions of its own to read their models; a
  // plain run tells how many come before the connection's.
  ASSERT_EQ(Run({"list"}).exitCode, 0);
  const size_t finding = Count(camera->TraceCodes(), ptp::oc::OpenSession) - 1;
  camera->ClearTrace();
  camera->StallNext(ptp::oc::OpenSession);
  WatchedBuffer err;
  const CliResult result = RunWhile(
      {"capture"},
      [&] {
        for (size_t i = 0; i < finding; ++i) {
          if (camera->WaitStalled(std::chrono::seconds(60))) camera->StallNext(ptp::oc::OpenSession);
          camera->ReleaseStall();
        }
        if (camera->WaitStalled(std::chrono::seconds(60))) {
          camera->ForceResponse(ptp::oc::OpenSession, ptp::rc::GeneralError, sim::Repeat::Always);
          kill(getpid(), SIGINT);
          EXPECT_TRUE(err.WaitFor("Ctrl-C: cancelling the connection to the cameras"));
        }
        camera->ReleaseStall();
      },
      &err);
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_THAT(result.err, HasSubstr("connecting to the cameras was interrupted"));
  const std::vector<uint16_t> codes = camera->TraceCodes();
  EXPECT_EQ(Count(codes, ptp::oc::OpenSession), finding + 1);
  EXPECT_EQ(Count(codes, ptp::PTP_OC_CAPTURE_IN_MEDIA), 0u);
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

// --interval without --count shoots until Ctrl-C, which ends the series at
// once wherever it comes: in the wait between two shots (ten minutes here),
// while the camera holds a shot's shutter command, or while the command
// waits for a shot's pictures (the camera holds the reading of their
// object information).
TEST_F(CliTest, CaptureAtIntervalsWithoutACountGoesOnUntilCtrlC) {
  struct Case {
    const char* where;
    const char* interval;
    uint16_t held;  // the operation the camera holds when Ctrl-C comes (0: none)
  };
  for (const Case& c : {Case{"between two shots", "600", 0}, Case{"in the shutter", "0.01", ptp::PTP_OC_CAPTURE_IN_MEDIA},
                        Case{"in the pictures' arrival", "0.01", ptp::oc::GetObjectInfo}}) {
    SCOPED_TRACE(c.where);
    auto camera = Plug("P5313");
    WatchedBuffer out;
    const CliResult result = RunUntilInterrupted({"capture", "--interval", c.interval}, out, [&] {
      if (c.held == 0) return;
      camera->StallNext(c.held);
      EXPECT_TRUE(camera->WaitStalled(std::chrono::seconds(60)));
    }, "shot 1 made");
    camera->ReleaseStall();
    EXPECT_EQ(result.exitCode, 130) << result.err;
    // The shot cut short is not counted.
    const size_t shutters = Count(camera->TraceCodes(), ptp::PTP_OC_CAPTURE_IN_MEDIA);
    const size_t made = c.held == 0 ? 1 : shutters - 1;
    if (c.held == 0) {
      EXPECT_EQ(shutters, 1u);
    }
    EXPECT_THAT(result.err, HasSubstr("stopped after " + std::to_string(made) + " shots\n"));
    sim::Bus::Instance().UnplugAll();
  }
}

// A shot that cannot start on time (the one before it took longer than the
// interval) starts late and is reported, and the next one comes a whole
// interval after it instead of at once to catch up. The first shot's
// shutter command is held almost two intervals, so that catching up would
// put the third shot a tenth of an interval after the second.
TEST_F(CliTest, CaptureAtIntervalsReportsALateShotAndKeepsThePeriodFromIt) {
  auto camera = Plug("P5313");
  camera->StallNext(ptp::PTP_OC_CAPTURE_IN_MEDIA);
  const auto interval = std::chrono::milliseconds(2000);
  const CliResult result = RunWhile({"capture", "--count", "3", "--interval", "2"}, [&] {
    if (camera->WaitStalled(std::chrono::seconds(60))) std::this_thread::sleep_for(interval * 19 / 10);
    camera->ReleaseStall();
  });
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("shot 2 started "));
  std::vector<std::chrono::steady_clock::time_point> shutters;
  for (const sim::TraceEntry& entry : camera->Trace()) {
    if (entry.code == ptp::PTP_OC_CAPTURE_IN_MEDIA) shutters.push_back(entry.received);
  }
  ASSERT_EQ(shutters.size(), 3u);
  EXPECT_GE(shutters[2] - shutters[1], interval / 2);
}

}  // namespace
}  // namespace lumacord::test
