// --hook: the program run after each picture written and at the start and
// stop of capture and watch, against simulated cameras.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "CliFixture.h"

namespace lumacord::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

class HookTest : public CliTest {
 protected:
  // An executable shell script in the scratch folder.
  std::string Script(const std::string& name, const std::string& body) {
    const std::string path = (m_scratch / name).string();
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  // The lines of a file (none when it does not exist).
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
  }
  // Waits (real time, at most a minute) until the file exists.
  static bool WaitForFile(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!std::filesystem::exists(path)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
};

// The hook sees the event, the file (written whole by then), the camera and
// the shot in its environment, once per picture and at the start and stop
// of capture and watch; a value of a hook variable in our own environment
// does not reach it.
TEST_F(HookTest, SeesTheEventInItsEnvironment) {
  auto camera = Plug("P5313");
  const std::string folder = Folder("shots");
  const std::string log = (m_scratch / "log").string();
  const std::string hook = Script("hook", "f=${LUMACORD_FILE-none}; [ -s \"$f\" ] && f=\"$f (written)\"\n"
                                          "echo \"$LUMACORD_ACTION|$f|$LUMACORD_CAMERA_ID|$LUMACORD_CAMERA_MODEL|"
                                          "${LUMACORD_SHOT-none}\" >> " + log);
  setenv("LUMACORD_FILE", "stale", 1);
  const CliResult result = Run({"capture", "--download", folder, "--count", "2", "--filename", "p%n", "--hook", hook});
  unsetenv("LUMACORD_FILE");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(Lines(log), ElementsAre("start|none|sim:port1|P5313|none",
                                      "download|" + folder + "/p1.JPG (written)|sim:port1|P5313|1",
                                      "download|" + folder + "/p2.JPG (written)|sim:port1|P5313|2",
                                      "stop|none|sim:port1|P5313|none"));

  // download and files get-all run it for each picture, without a start or stop.
  camera->PressShutter();  // a picture the camera announces to download
  for (const char* command : {"download", "get-all"}) {
    SCOPED_TRACE(command);
    std::filesystem::remove(log);
    const std::string in = Folder(command);
    const std::vector<std::string> args =
        command == std::string("download") ? std::vector<std::string>{"download", in, "--hook", hook}
                                           : std::vector<std::string>{"files", "get-all", "--out", in, "--hook", hook};
    ASSERT_EQ(Run(args).exitCode, 0);
    const std::vector<std::string> lines = Lines(log);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
      EXPECT_THAT(line, ::testing::StartsWith("download|" + in + "/"));
      EXPECT_THAT(line, ::testing::EndsWith(" (written)|sim:port1|P5313|none"));
    }
    EXPECT_EQ(lines.size(), Files(in).size());
  }

  // watch runs it at its start, for each picture and at its stop (Ctrl-C).
  std::filesystem::remove(log);
  const std::string watched = Folder("watched");
  WatchedBuffer out;
  const CliResult watch = RunUntilInterrupted({"watch", watched, "--hook", hook}, out, [&] {
    camera->PressShutter();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (Lines(log).size() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  EXPECT_EQ(watch.exitCode, 130) << watch.err;
  const std::vector<std::string> watchLines = Lines(log);
  ASSERT_EQ(watchLines.size(), 3u) << watch.err;
  EXPECT_EQ(watchLines[0], "start|none|sim:port1|P5313|none");
  EXPECT_THAT(watchLines[1], ::testing::StartsWith("download|" + watched + "/"));
  EXPECT_THAT(watchLines[1], ::testing::EndsWith(" (written)|sim:port1|P5313|none"));
  EXPECT_EQ(watchLines[2], "stop|none|sim:port1|P5313|none");
}

// A hook that fails, whichever way, is reported with the file it was run
// for, and the run goes on with the next picture and its hook.
TEST_F(HookTest, AFailingHookIsReportedAndTheRunGoesOn) {
  struct Case {
    const char* body;  // empty: no such program
    const char* report;
  };
  const Case cases[] = {{"exit 3", "failed with exit code 3"},
                        {"kill -TERM $$", "was ended by signal 15"},
                        {"", "could not be run: No such file or directory"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.report);
    Plug("P5313");
    const std::string folder = Folder("shots" + std::to_string(i));
    const std::string hook = *c.body ? Script("hook", c.body) : (m_scratch / "missing").string();
    const CliResult result =
        Run({"capture", "--download", folder, "--count", "2", "--filename", "p%n", "--hook", hook});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(Files(folder).size(), 2u);
    for (const char* name : {"/p1.JPG", "/p2.JPG"}) {
      EXPECT_THAT(result.err, HasSubstr("hook " + hook + " (download of " + folder + name + ") " + c.report));
    }
    sim::Bus::Instance().UnplugAll();
  }
}

// A hook over its bound is ended with its whole process group (a child it
// started in the background too), reported, and the run goes on.
TEST_F(HookTest, AHookOverItsBoundIsEnded) {
  Plug("P5313");
  const std::string folder = Folder("shots");
  const std::string child = (m_scratch / "child").string();
  const std::string hook = Script("hook", "[ \"$LUMACORD_ACTION\" = download ] || exit 0\n"
                                          "sleep 600 & echo $! > " + child + ".tmp; mv " + child + ".tmp " + child +
                                          "\nwait");
  const CliResult result = Run({"capture", "--download", folder, "--hook", hook, "--hook-timeout", "0.5"});
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr("(download of " + folder + "/"));
  EXPECT_THAT(result.err, HasSubstr(" did not end within 0.5 s and was ended"));
  ASSERT_TRUE(WaitForFile(child));
  std::ifstream file(child);
  pid_t pid = 0;
  file >> pid;
  ASSERT_GT(pid, 0);
  // The child is gone once it is reaped (it was ours to end, not init's).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(kill(pid, 0), -1);
}

// Ctrl-C while a hook runs ends it (long before its bound) and the command;
// the stop hook still runs.
TEST_F(HookTest, CtrlCEndsARunningHook) {
  Plug("P5313");
  const std::string folder = Folder("shots");
  const std::string started = (m_scratch / "started").string();
  const std::string log = (m_scratch / "log").string();
  const std::string hook = Script("hook", "echo $LUMACORD_ACTION >> " + log +
                                              "\n[ \"$LUMACORD_ACTION\" = download ] || exit 0\n"
                                              "touch " + started + "; exec sleep 600");
  const CliResult result = RunWhile({"capture", "--download", folder, "--count", "3", "--hook", hook}, [&] {
    if (WaitForFile(started)) kill(getpid(), SIGINT);
  });
  EXPECT_EQ(result.exitCode, 130) << result.err;
  EXPECT_THAT(result.err, HasSubstr(") was ended by Ctrl-C"));
  EXPECT_THAT(Lines(log), ElementsAre("start", "download", "stop"));
}

// A file name with a shell's special characters reaches the hook as it is,
// and nothing in it is run.
TEST_F(HookTest, AFileNameReachesTheHookUnchangedAndRunsNothing) {
  Plug("P5313");
  const std::string folder = Folder("shots");
  const std::string log = (m_scratch / "log").string();
  const std::string hook = Script("hook", "[ \"$LUMACORD_ACTION\" = download ] || exit 0\n"
                                          "printf '%s\\n' \"$LUMACORD_FILE\" >> " + log);
  const std::string pattern = "a b;touch x;$(touch y)`touch z`'\"|&<>*%n";
  const CliResult result =
      Run({"capture", "--download", folder, "--filename", pattern, "--hook", hook});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(Lines(log), ElementsAre(folder + "/a b;touch x;$(touch y)`touch z`'\"|&<>*1.JPG"));
  for (const char* name : {"x", "y", "z"}) {
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(std::filesystem::exists(m_scratch / name));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / name));
  }
}

}  // namespace
}  // namespace lumacord::test
