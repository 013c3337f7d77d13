// --hook with serve: each picture the page's camera writes is handed to the
// hook, which runs beside the page rather than in its way.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>

#include "ServeFixture.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The hook holds on until the test lets it go, then fails: meanwhile the
// page answers, afterwards its failure is reported and the server goes on.
TEST_F(ServeTest, EachPictureGoesToTheHookWhichHoldsUpNeitherThePageNorTheCamera) {
  auto camera = Plug("P5313");
  const std::filesystem::path log = Scratch() / "hook.log";
  const std::filesystem::path release = Scratch() / "release";
  const std::string hook = (Scratch() / "hook").string();
  std::ofstream(hook) << "#!/bin/sh\n"
                      << "echo \"$LUMACORD_ACTION|$LUMACORD_FILE|$LUMACORD_CAMERA_ID|$LUMACORD_CAMERA_MODEL\" >> "
                      << log.string() << "\n"
                      << "while [ ! -e " << release.string() << " ]; do sleep 0.02; done\n"
                      << "exit 3\n";
  chmod(hook.c_str(), 0755);
  Start({"--no-liveview", "--hook", hook, "--hook-timeout", "600"});

  int status = 0;
  const nlohmann::json taken = Post("/api/capture", &status);
  ASSERT_EQ(status, 200) << taken.dump();
  ASSERT_EQ(taken["pictures"].size(), 1u) << taken.dump();
  const std::string path = Folder() + "/" + taken["pictures"][0]["name"].get<std::string>();
  const std::string line = "download|" + path + "|sim:port1|P5313";
  ASSERT_TRUE(Eventually([&] { return ReadFile(log.string()) == line + "\n"; })) << ReadFile(log.string());

  // While the hook holds on, the page answers and a second picture is taken
  // and listed; its hook run waits its turn.
  const nlohmann::json second = Post("/api/capture", &status);
  ASSERT_EQ(status, 200) << second.dump();
  EXPECT_EQ(Get("/api/status")["pictures"], 2);
  EXPECT_EQ(ReadFile(log.string()), line + "\n");

  std::ofstream(release.string()) << "go";
  const std::string secondLine =
      "download|" + Folder() + "/" + second["pictures"][0]["name"].get<std::string>() + "|sim:port1|P5313";
  ASSERT_TRUE(Eventually([&] { return ReadFile(log.string()) == line + "\n" + secondLine + "\n"; }))
      << ReadFile(log.string());
  const ServeRun run = Stop();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_THAT(run.err, HasSubstr("hook " + hook + " (download of " + path + ") failed with exit code 3"));
  EXPECT_THAT(run.out, HasSubstr("stopped; 2 new picture(s)"));
}

}  // namespace
}  // namespace lumacord::test
