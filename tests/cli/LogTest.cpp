// --log FILE and --verbose: the run's log, through the library's log file,
// with the failures' steps and the camera's answers, and never a secret.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "CliFixture.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/WirelessDatasets.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::string Contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

class CliLogTest : public CliTest {
 protected:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (m_scratch / name).string();
    std::ofstream(path) << text;
    return path;
  }
};

// Profiles with keys and passwords written, read back with --show-secrets
// and the wireless password given, right and wrong: the log has each run
// and the failure's answer, and none of the secrets.
TEST_F(CliLogTest, TheLogHasEachRunAndItsFailuresButNoSecret) {
  auto camera = Plug("W8");
  camera->SetWirelessPassword("letm3in");
  const std::string log = (m_scratch / "logs" / "run.log").string();
  std::filesystem::create_directories(m_scratch / "logs");
  const std::string profile =
      Write("profile.json", R"({"wlan": {"encryptionKey": "k3y-s3cret"}, "ftp": {"password": "ftp-s3cret"}})");
  const std::vector<std::vector<std::string>> runs = {
      {"wifi", "set", "0", profile},
      {"wifi", "get", "0", "--show-secrets", "--json"},
      {"wifi", "profiles", "--show-secrets"},
      {"wifi", "auth", "--password-file", Write("right.txt", "letm3in\n")},
  };
  for (const std::vector<std::string>& args : runs) {
    std::vector<std::string> logged = {"--log", log};
    logged.insert(logged.end(), args.begin(), args.end());
    const CliResult result = Run(logged);
    ASSERT_EQ(result.exitCode, 0) << args[1] << ": " << result.err;
  }
  // The secrets did reach the camera and the output.
  ASSERT_EQ(camera->WirelessProfiles()[0]->encryptionKey, "k3y-s3cret");
  ASSERT_TRUE(camera->Authenticated());
  const CliResult wrong = Run({"--log", log, "wifi", "auth", "--password-file", Write("wrong.txt", "n0pe-s3cret\n")});
  EXPECT_EQ(wrong.exitCode, 1);

  const std::string text = Contents(log);
  EXPECT_THAT(text, HasSubstr("INFO  "));
  EXPECT_THAT(text, HasSubstr(" - lumacord --log " + log + " wifi set 0 " + profile + "\r\n"));
  EXPECT_THAT(text, HasSubstr("camera sim:port1 (W8) connected"));
  EXPECT_THAT(text, HasSubstr(" - exit code 0\r\n"));
  EXPECT_THAT(text, HasSubstr("WARNING  "));
  EXPECT_THAT(text, HasSubstr("authenticating to the wireless function failed (device error 0x1F09F): "
                              "the camera answered Access Denied (0x200F)"));
  EXPECT_THAT(text, HasSubstr("ERROR  "));
  EXPECT_THAT(text, HasSubstr(" - exit code 1\r\n"));
  // The trace has the wireless exchanges with their sizes, not their bytes.
  EXPECT_THAT(text, HasSubstr("PTP sim:port1: WsSetProfile (0x90EE) [0x0 0x0] -> OK (0x2001), 216 bytes out"));
  EXPECT_THAT(text, HasSubstr("PTP sim:port1: WsAuthenticate (0x90E8) [] -> OK (0x2001), "));
  EXPECT_THAT(text, HasSubstr("PTP sim:port1: WsAuthenticate (0x90E8) [] -> AccessDenied (0x200F), "));
  for (const char* secret : {"k3y-s3cret", "ftp-s3cret", "letm3in", "n0pe-s3cret"}) {
    EXPECT_THAT(text, Not(HasSubstr(secret))) << secret;
  }
}

// The trace of a small session: each transaction's operation, parameters,
// answer, data size and time; on standard error only with --verbose twice.
TEST_F(CliLogTest, TheLogTracesEachTransaction) {
  auto camera = Plug("P5313");
  const std::string log = (m_scratch / "trace.log").string();
  const CliResult result = Run({"--log", log, "--verbose", "--verbose", "media", "memory"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string text = Contents(log);
  EXPECT_THAT(text, ::testing::ContainsRegex(R"( - PTP sim:port1: SetDevicePropValue \(0x1016\) \[0xD10B\] -> OK )"
                                             R"(\(0x2001\), 1 bytes out, [0-9]+\.[0-9]{3} ms)"));
  EXPECT_THAT(result.err, HasSubstr(" INFO PTP sim:port1: SetDevicePropValue (0x1016) [0xD10B] -> OK (0x2001)"));
  const CliResult once = Run({"--verbose", "media", "card"});
  ASSERT_EQ(once.exitCode, 0) << once.err;
  EXPECT_THAT(once.err, Not(HasSubstr("PTP ")));
}

TEST_F(CliLogTest, VerboseWritesTheSameToStandardError) {
  Plug("P5313");
  const CliResult result = Run({"--verbose", "info"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.err, HasSubstr(" INFO lumacord --verbose info\n"));
  EXPECT_THAT(result.err, HasSubstr(" INFO camera sim:port1 (P5313) connected"));
  EXPECT_THAT(result.err, HasSubstr(" INFO exit code 0\n"));
  EXPECT_THAT(result.out, Not(HasSubstr("exit code")));
  // Without it, nothing of the log shows.
  EXPECT_THAT(Run({"info"}).err, Not(HasSubstr("exit code")));
}

TEST_F(CliLogTest, ALogFileThatCannotBeWrittenIsAFileError) {
  Plug("P5313");
  const CliResult result = Run({"--log", (m_scratch / "missing" / "run.log").string(), "info"});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_THAT(result.err, HasSubstr("the log file"));
}

}  // namespace
}  // namespace lumacord::test
