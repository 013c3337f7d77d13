// The command's bash completion, asked as bash asks it, and the manual
// pages the build made from the programs' help.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "CliFixture.h"
#include "ProgramRun.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::UnorderedElementsAreArray;

// What the completion offers for the command line `words` (the last one
// being completed), as bash would call it.
std::set<std::string> Offered(const std::vector<std::string>& words) {
  std::string line = "source \"$0\"; COMP_WORDS=(\"$1\"";
  for (size_t i = 0; i < words.size(); ++i) line += " \"${" + std::to_string(i + 2) + "}\"";
  line += "); COMP_CWORD=" + std::to_string(words.size()) + "; _lumacord; printf '%s\\n' \"${COMPREPLY[@]}\"";
  ChildOptions options;
  options.args = {"bash", "-c", line, LUMACORD_COMPLETION_SCRIPT, LUMACORD_CLI_PROGRAM};
  options.args.insert(options.args.end(), words.begin(), words.end());
  options.separateErrors = true;
  const ChildResult result = RunChild(options, std::chrono::minutes(1));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  std::set<std::string> offered;
  std::istringstream lines(result.out);
  for (std::string word; std::getline(lines, word);) {
    if (!word.empty()) offered.insert(word);
  }
  return offered;
}

TEST(CliCompletion, OffersTheSubcommandsAndTheOptionsOfWhatWasGiven) {
  EXPECT_THAT(Offered({""}), IsSupersetOf({"list", "info", "capture", "download", "watch", "liveview", "mode",
                                           "media", "wifi", "serve", "demo"}));
  EXPECT_THAT(Offered({"wifi", "s"}), UnorderedElementsAreArray({"status", "set", "srf"}));
  EXPECT_THAT(Offered({"--device", "sim:port1", "liveview", "--st"}), UnorderedElementsAreArray({"--stdout"}));
  // A subcommand's own options and the top level's.
  const std::set<std::string> capture = Offered({"capture", "--"});
  EXPECT_THAT(capture, IsSupersetOf({"--download", "--delete", "--count", "--interval", "--json", "--sim"}));
  EXPECT_EQ(capture.count("--stdout"), 0u);
  EXPECT_THAT(Offered({"li"}), UnorderedElementsAreArray({"list", "liveview"}));
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(CliManual, PagesForBothProgramsAreMadeFromTheirHelp) {
#ifndef LUMACORD_MANUAL_DIR
  GTEST_SKIP() << "help2man was not found when the build was configured (scripts/install-deps installs it)";
#else
  const std::string lumacord = Contents(std::filesystem::path(LUMACORD_MANUAL_DIR) / "lumacord.1");
  EXPECT_THAT(lumacord, HasSubstr(".TH LUMACORD \"1\""));
  for (const char* text : {"liveview", "\\-\\-stdout", "Exit codes", LUMACORD_VERSION}) {
    EXPECT_THAT(lumacord, HasSubstr(text));
  }
  const std::string camsim = Contents(std::filesystem::path(LUMACORD_MANUAL_DIR) / "lumacord-camsim.1");
  EXPECT_THAT(camsim, HasSubstr(".TH LUMACORD-CAMSIM \"1\""));
  EXPECT_THAT(camsim, HasSubstr("\\-\\-listen"));
#endif
}

}  // namespace
}  // namespace lumacord::test
