// The built program end to end: the demo, the simulated cameras named on
// the command line or in the environment, no camera, and Ctrl-C or SIGTERM
// in watch and live view.
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CliFixture.h"
#include "ProgramRun.h"

namespace lumacord::test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Adds nothing to CliTest but a suite name of its own; the scratch folder m_scratch, which each
// run below works in or beneath, comes from there.
class CliProgramTest : public CliTest {};

// A missing or malformed file is recorded as a failure with its path, and the caller still gets
// the discarded value.
nlohmann::json ReadJson(const fs::path& path) {
  std::ifstream file(path);
  // The false turns parse exceptions off, so bad text comes back as a discarded value that the
  // next line can report.
  nlohmann::json document = nlohmann::json::parse(file, nullptr, false);
  EXPECT_FALSE(document.is_discarded()) << path;
  return document;
}

// Every file of a folder is a whole JPEG picture; returns how many there are.
size_t CheckPictures(const fs::path& folder) {
  size_t count = 0;
  // A folder that does not exist makes the iterator throw, which fails the test too.
  for (const auto& entry : fs::directory_iterator(folder)) {
    // An entry that is no JPEG is still counted, so a stray file also upsets the number the caller
    // expects.
    EXPECT_TRUE(IsJpegFile(entry.path().string())) << entry.path();
    ++count;
  }
  return count;
}

TEST_F(CliProgramTest, DemoRunsToTheEndAndWritesValidPictures) {
  const ChildResult result = RunProgram({"demo", "--seconds", "0.5"}, kFast, m_scratch);
  // Everything after this reads what the run wrote, so a failed run ends the test here with both
  // its streams.
  ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("Summary"));
  EXPECT_THAT(result.out, HasSubstr("lumacord-demo/run-1/images"));

  const fs::path run = m_scratch / "lumacord-demo" / "run-1";
  EXPECT_EQ(CheckPictures(run / "images"), 2u);
  // How many frames fit into half a second depends on the machine, so the test asks for at least
  // one and then holds the summary to the number found.
  const size_t frames = CheckPictures(run / "liveview");
  EXPECT_GE(frames, 1u);
  EXPECT_EQ(ReadJson(run / "info.json")["camera"]["model"], "P5313");

  const nlohmann::json summary = ReadJson(run / "summary.json");
  EXPECT_EQ(summary["pictures"]["taken"], 2);
  ASSERT_EQ(summary["pictures"]["files"].size(), 2u);
  for (const nlohmann::json& file : summary["pictures"]["files"]) {
    // The summary's paths are relative to the folder the program ran in, not to the test's own
    // working folder.
    EXPECT_TRUE(fs::exists(m_scratch / file["path"].get<std::string>())) << file;
  }
  EXPECT_EQ(summary["liveView"]["frames"], frames);
  EXPECT_EQ(summary["liveView"]["files"].size(), frames);
}

TEST_F(CliProgramTest, DemoAgainKeepsTheFirstRunAndJsonNamesTheFolder) {
  // This run creates run-1, which the second one has to find and leave alone.
  ASSERT_EQ(RunProgram({"demo", "--seconds", "0.2"}, kFast, m_scratch).exitCode, 0);
  const ChildResult again =
      RunProgram({"demo", "--seconds", "0.2", "--json", "--model", "W9"}, kFast, m_scratch);
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // With --json the whole of standard output must be one document, so any extra line there makes
  // the parse fail.
  const nlohmann::json summary = nlohmann::json::parse(again.out, nullptr, false);
  ASSERT_FALSE(summary.is_discarded()) << again.out;
  EXPECT_EQ(summary["folder"], "lumacord-demo/run-2");
  EXPECT_EQ(summary["camera"]["model"], "W9");
  // Counted after the second run: a picture added to run-1 or removed from it by that run would
  // show here.
  EXPECT_EQ(CheckPictures(m_scratch / "lumacord-demo" / "run-1" / "images"), 2u);
  EXPECT_EQ(CheckPictures(m_scratch / "lumacord-demo" / "run-2" / "images"), 2u);

  // --out takes the place of lumacord-demo, and the numbering starts again at run-1 in the new
  // folder.
  const ChildResult elsewhere = RunProgram({"demo", "--seconds", "0.2", "--out", "other/place"}, kFast, m_scratch);
  ASSERT_EQ(elsewhere.exitCode, 0) << elsewhere.err;
  EXPECT_EQ(CheckPictures(m_scratch / "other" / "place" / "run-1" / "images"), 2u);
}

TEST_F(CliProgramTest, NoCameraExitsWithThreeAndSuggestsTheSimulator) {
  // No --sim is given and Lumacord unsets LUMACORD_SIM_CAMERAS, so nothing is simulated.
  const ChildResult result = RunProgram({"list"}, {}, m_scratch);
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_THAT(result.err, HasSubstr("no camera found"));
  EXPECT_THAT(result.err, HasSubstr("--sim"));
}

TEST_F(CliProgramTest, SimulatedCamerasFromTheOptionOrTheEnvironment) {
  // Semicolons separate the models, and their order is the order of the list. The lower-case w9 is
  // accepted and reported as W9.
  ChildResult result = RunProgram({"--sim", "P5313;w9", "--json", "list"}, {}, m_scratch);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json cameras = nlohmann::json::parse(result.out)["cameras"];
  ASSERT_EQ(cameras.size(), 2u);
  EXPECT_EQ(cameras[0]["model"], "P5313");
  EXPECT_EQ(cameras[1]["model"], "W9");

  // The variable alone is enough; the text line gives the device ID, two spaces and the model.
  result = RunProgram({"list"}, {"LUMACORD_SIM_CAMERAS=W8"}, m_scratch);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("sim:port1  W8"));

  // The model string the camera reports names its model too.
  result = RunProgram({"--sim", "VARKO P5313;BRISKEL A;VARKO W 8", "--json", "list"}, {}, m_scratch);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json listed = nlohmann::json::parse(result.out);
  std::vector<std::string> models;
  for (const nlohmann::json& camera : listed["cameras"]) models.push_back(camera["model"]);
  EXPECT_THAT(models, ::testing::ElementsAre("P5313", "BriskelA", "W8"));

  // A model the simulator does not have, in the environment: the models are named.
  result = RunProgram({"list"}, {"LUMACORD_SIM_CAMERAS=W8;bogus"}, m_scratch);
  // One unknown name rejects the whole list although W8 is valid, and that counts as a wrong
  // command line, not as a missing camera.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, HasSubstr("no simulated camera model 'bogus' (LUMACORD_SIM_CAMERAS)"));
  EXPECT_THAT(result.err, HasSubstr("BriskelA, P3, P3480, P4, P5113, P5313, W8, W9"));

  // Here --sim follows the subcommand, while the runs above put it first; both places have to
  // work.
  result = RunProgram({"info", "--sim", "P4", "--device", "sim:port1"}, kFast, m_scratch);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("recording medium: memory card"));
}

// Waits (real time, at most a minute) until the file exists.
bool WaitForFile(const fs::path& path) {
  // The steady clock keeps the limit right when the system time is changed during the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!fs::exists(path)) {
    // The file is looked for before the clock, so one that is already there returns true at once.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// SIGINT (Ctrl-C) and SIGTERM end a waiting command within a few seconds
// with 130, and leave no temporary file behind. Live view is signalled once
// it has saved a frame (before, the signal cancels its start). The time
// from the signal to the program's end is recorded.
TEST_F(CliProgramTest, WatchAndLiveViewEndWith130OnCtrlCOrSigterm) {
  // ready is the text that shows the command is under way, and ending is what its output must
  // contain after the signal.
  const struct {
    std::vector<std::string> args;
    const char* ready;
    const char* readyFile;  // in the folder; empty: none
    const char* ending;
  } commands[] = {
      {{"watch", "out"}, "(Ctrl-C to stop)", "", "stopped; 0 new file(s) in out"},
      {{"liveview", "--seconds", "600", "--out", "out"}, "live view for 600.0 s", "out/frame-0001.jpg", "frames in"},
  };
  for (const auto& command : commands) {
    for (int signal : {SIGINT, SIGTERM}) {
      const std::string what = command.args[0] + " " + std::to_string(signal);
      // Each command and signal gets its own folder, such as liveview2 and liveview15 where SIGINT
      // is 2 and SIGTERM 15. In a shared one, the first run's frame-0001.jpg would end the second
      // run's wait before it had saved a frame.
      const fs::path folder = m_scratch / (command.args[0] + std::to_string(signal));
      fs::create_directories(folder);
      std::vector<std::string> args = {"--sim", "P5313"};
      args.insert(args.end(), command.args.begin(), command.args.end());
      // Built from Lumacord's options directly, because RunProgram returns only after the program
      // has ended and could not be signalled.
      ChildProcess program(Lumacord(args, kFast, folder));
      ASSERT_TRUE(program.WaitForText(command.ready, std::chrono::minutes(2))) << what << program.Errors();
      if (*command.readyFile != '\0') {
        ASSERT_TRUE(WaitForFile(folder / command.readyFile)) << what;
      }
      // Taken before the signal is sent, so that the recorded time includes its delivery.
      const auto signalled = std::chrono::steady_clock::now();
      program.Signal(signal);
      // Live view was asked for 600 seconds, so an end within 20 can only come from the signal.
      EXPECT_EQ(program.Wait(std::chrono::seconds(20)), 130) << what << program.Errors();
      const auto stopping = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                  signalled);
      // The key names the command and the signal number, for example watch_2_stop_ms.
      RecordProperty(command.args[0] + "_" + std::to_string(signal) + "_stop_ms", std::to_string(stopping.count()));
      EXPECT_THAT(program.Output(), HasSubstr(command.ending)) << what;
      for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        // The length test keeps size() - 4 from wrapping round on short names. A file called just
        // .tmp passes it but is caught by the check for a leading dot.
        EXPECT_FALSE(name.size() > 4 && name.substr(name.size() - 4) == ".tmp") << what << ": " << name;
        EXPECT_NE(name[0], '.') << what << ": " << name;
      }
    }
  }
}

TEST_F(CliProgramTest, VersionAndHelp) {
  ChildResult result = RunProgram({"--version"}, {}, m_scratch);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.out, HasSubstr(LUMACORD_VERSION));
  // reset-password is an action of wifi, so the help shown must be that of the subcommand.
  result = RunProgram({"wifi", "--help"}, {}, m_scratch);
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_THAT(result.out, HasSubstr("reset-password"));
}

}  // namespace
}  // namespace lumacord::test
