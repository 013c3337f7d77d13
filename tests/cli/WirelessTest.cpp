// wifi against simulated cameras: the configuration, the profiles as JSON
// files with their secrets shown only when asked for, and the pairing
// operations.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "CliFixture.h"
#include "Limits.h"
#include "transport/ptp/Datasets.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"
#include "transport/ptp/WirelessDatasets.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

class CliWirelessTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    m_camera = Plug("W8");
    ptp::WsProfile profile = *m_camera->WirelessProfiles()[0];
    profile.encryptionKey = "s3cret-key";
    profile.ftpPassword = "ftp-pass";
    profile.pairs = {ptp::WsPair{}};
    profile.pairs[0].deviceId.fill(0xAB);
    profile.pairs[0].friendlyName = "Phone";
    m_camera->SetWirelessProfile(0, profile);
  }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (m_scratch / name).string();
    std::ofstream(path) << text;
    return path;
  }

  // The camera answers GetResponderCfg with these counts from now on (and
  // has no other fault).
  void ClaimProfiles(uint32_t profiles, uint32_t places) {
    m_camera->ClearFaults();
    ptp::WsResponderConfig config = m_camera->ResponderConfig();
    config.numProfiles = profiles;
    config.maxNumProfiles = places;
    m_camera->OverrideData(ptp::PTP_OC_WS_GET_RESPONDER_CFG, *ptp::EncodeBytes(config), sim::Repeat::Always);
  }
  size_t ProfileReads() const {
    size_t reads = 0;
    for (uint16_t code : m_camera->TraceCodes()) reads += code == ptp::PTP_OC_WS_GET_PROFILE ? 1 : 0;
    return reads;
  }

  std::shared_ptr<sim::Camera> m_camera;
};

TEST_F(CliWirelessTest, StatusShowsTheConfiguration) {
  const CliResult text = Run({"wifi", "status"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("wireless name \"W8\""));
  EXPECT_THAT(text.out, HasSubstr("profiles: 1 of 5, active profile 0"));

  const CliResult json = Run({"wifi", "status", "--json"});
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json responder = json.Json()["responder"];
  EXPECT_EQ(responder["profiles"], 1);
  EXPECT_EQ(responder["maxProfiles"], 5);
  EXPECT_EQ(responder["name"], "W8");
  EXPECT_EQ(responder["deviceId"].get<std::string>().size(), 32u);
}

TEST_F(CliWirelessTest, SecretsAreShownOnlyWithTheFlag) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"wifi", "get", "0"}, {"wifi", "get", "0", "--json"},
                                             {"wifi", "profiles"}, {"wifi", "profiles", "--json"}}) {
    const CliResult result = Run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_THAT(result.out, Not(HasSubstr("s3cret-key"))) << args[1];
    EXPECT_THAT(result.out, Not(HasSubstr("ftp-pass"))) << args[1];
    EXPECT_THAT(result.err, Not(HasSubstr("s3cret-key"))) << args[1];
  }
  EXPECT_THAT(Run({"wifi", "get", "0"}).out, HasSubstr("encryption key (hidden; --show-secrets shows it)"));

  const CliResult shown = Run({"wifi", "get", "0", "--show-secrets"});
  EXPECT_THAT(shown.out, HasSubstr("encryption key s3cret-key"));
  EXPECT_THAT(shown.out, HasSubstr("FTP password ftp-pass"));
  const nlohmann::json profile = Run({"wifi", "get", "0", "--json", "--show-secrets"}).Json()["profile"];
  EXPECT_EQ(profile["wlan"]["encryptionKey"], "s3cret-key");
  EXPECT_EQ(profile["ftp"]["password"], "ftp-pass");
  EXPECT_EQ(profile["pairedDevices"][0]["name"], "Phone");
  EXPECT_EQ(profile["pairedDevices"][0]["deviceId"], "abababababababababababababababab");
}

TEST_F(CliWirelessTest, AProfileFileWithoutSecretsCanBeEditedAndSentBack) {
  const std::string path = (m_scratch / "home.json").string();
  CliResult result = Run({"wifi", "get", "0", "--out", path});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream file(path);
  nlohmann::json document = nlohmann::json::parse(file);
  EXPECT_FALSE(document["wlan"].contains("encryptionKey"));
  EXPECT_EQ(document["name"], "HOME");

  // A file that exists is not replaced.
  result = Run({"wifi", "get", "0", "--out", path});
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_THAT(result.err, HasSubstr("exists already"));

  document["name"] = "STUDIO";
  document["wlan"]["ssid"] = "STUDIONET";
  document["ipAddress"] = "10.0.0.7";
  const std::string edited = Write("edited.json", document.dump());
  result = Run({"wifi", "set", "0", edited});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const ptp::WsProfile stored = *m_camera->WirelessProfiles()[0];
  EXPECT_EQ(stored.profileName, "STUDIO");
  EXPECT_EQ(stored.ssid, "STUDIONET");
  EXPECT_EQ(stored.ipAddress, 10u | (7u << 24));
  EXPECT_EQ(stored.encryptionKey, "s3cret-key");  // kept: the file had none
  EXPECT_EQ(stored.ftpPassword, "ftp-pass");
  ASSERT_EQ(stored.pairs.size(), 1u);
  EXPECT_EQ(stored.pairs[0].friendlyName, "Phone");
}

TEST_F(CliWirelessTest, SetIntoAnEmptyPlaceAndDelete) {
  const std::string path = Write("new.json", R"({"name": "CAFE", "wlan": {"ssid": "CAFENET", "encryptionKey": "k"},
                                                 "ftp": {"port": 2121}, "pairedDevices": []})");
  CliResult result = Run({"wifi", "set", "2", path, "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.Json()["written"], true);
  ASSERT_TRUE(m_camera->WirelessProfiles()[2].has_value());
  EXPECT_EQ(m_camera->WirelessProfiles()[2]->profileName, "CAFE");
  EXPECT_EQ(m_camera->WirelessProfiles()[2]->encryptionKey, "k");
  EXPECT_EQ(m_camera->WirelessProfiles()[2]->ftpPort, 2121);

  result = Run({"wifi", "profiles", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json profiles = result.Json()["profiles"];
  ASSERT_EQ(profiles.size(), 2u);
  EXPECT_EQ(profiles[0]["index"], 0);
  EXPECT_EQ(profiles[1]["index"], 2);
  EXPECT_EQ(profiles[1]["name"], "CAFE");

  result = Run({"wifi", "delete", "2"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_FALSE(m_camera->WirelessProfiles()[2].has_value());
  result = Run({"wifi", "delete", "2"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("deleting the wireless profile failed (device error 0x1F0A6)"));
}

// The camera says how many profiles it holds and in how many places; the
// command reads no more places than a camera can have (64), stops once it
// has found the profiles there are, and a camera claiming more than it
// delivers has failed.
TEST_F(CliWirelessTest, ProfilesReadsNoMorePlacesThanTheCameraCanHave) {
  const struct {
    uint32_t profiles, places;
    int exitCode;
    size_t reads;
    const char* message;
  } cases[] = {
      {1, 5, 0, 1, ""},
      {1, 200, 0, 1, "claims 200 profile places"},
      {1, 0xFFFFFFFF, 0, 1, "claims 4294967295 profile places; only the first 64 are read"},
      {300, 300, 1, 64, "reports 300 profile(s), but only 1 could be read"},
      {0xFFFFFFFF, 0xFFFFFFFF, 1, 64, "reports 4294967295 profile(s), but only 1 could be read"},
      {0, 0xFFFFFFFF, 0, 0, ""},
  };
  for (const auto& c : cases) {
    ClaimProfiles(c.profiles, c.places);
    m_camera->ClearTrace();
    const CliResult result = Run({"wifi", "profiles"});
    const std::string what = std::to_string(c.profiles) + " of " + std::to_string(c.places);
    EXPECT_EQ(result.exitCode, c.exitCode) << what << ": " << result.err;
    EXPECT_EQ(ProfileReads(), c.reads) << what;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << what;
    if (c.exitCode == 0 && c.profiles != 0) {
      EXPECT_THAT(result.out, HasSubstr("0  \"HOME\"")) << what;
    }
  }
}

// A place the camera answers with an error holds no profile, but the camera
// said how many profiles it holds: fewer read is a failure naming the
// camera, the step and the camera's answer. A read that gets no answer
// fails the scan at once. Never "no wireless profiles".
TEST_F(CliWirelessTest, ProfilesThatCannotBeReadAreAFailure) {
  const struct {
    std::function<void()> fault;
    const char* cause;
    const char* what;
    size_t reads;  // a read without an answer ends the scan; empty places do not
  } faults[] = {
      {[&] { m_camera->FailTransport(ptp::PTP_OC_WS_GET_PROFILE, sim::Repeat::Always); },
       "the camera gave no answer", "place 0 could not be read", 1},
      {[&] { m_camera->ForceResponse(ptp::PTP_OC_WS_GET_PROFILE, ptp::rc::GeneralError, sim::Repeat::Always); },
       "the camera answered General Error (0x2002)", "reports 1 profile(s), but only 0 could be read", 5},
      {[&] { m_camera->RemoveDuringData(ptp::PTP_OC_WS_GET_PROFILE, 10); },
       "the camera gave no answer", "place 0 could not be read", 1},
  };
  for (const auto& f : faults) {
    m_camera->ClearFaults();
    f.fault();
    for (bool json : {false, true}) {
      std::vector<std::string> args = {"wifi", "profiles"};
      if (json) args.push_back("--json");
      m_camera->ClearTrace();
      const CliResult result = Run(args);
      EXPECT_EQ(result.exitCode, 1) << f.what << ": " << result.out;
      EXPECT_THAT(result.out, Not(HasSubstr("no wireless profiles"))) << f.what;
      EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (W8): reading the wireless profile failed (device error "
                                        "0x1F0A4): " + std::string(f.cause)))
          << f.what;
      EXPECT_THAT(result.err, HasSubstr(f.what));
      EXPECT_EQ(ProfileReads(), f.reads) << f.what;
      if (json) {
        EXPECT_EQ(result.Json()["error"]["errorCode"], "0x1F0A4") << f.what;
      }
      if (m_camera->Removed()) break;  // the camera is gone for the next run
    }
  }
}

// Ctrl-C or SIGTERM while a profile is read ends the scan: nothing more is
// read, and the run ends with 130, not as a camera that failed to deliver.
TEST_F(CliWirelessTest, ProfilesScanStopsAtCtrlCOrSigterm) {
  ClaimProfiles(5, 5);
  for (int signal : {SIGINT, SIGTERM}) {
    m_camera->ClearTrace();
    m_camera->StallNext(ptp::PTP_OC_WS_GET_PROFILE);
    const CliResult result = RunWhile({"wifi", "profiles"}, [&] {
      if (m_camera->WaitStalled(std::chrono::seconds(60))) kill(getpid(), signal);
      m_camera->ReleaseStall();
    });
    EXPECT_EQ(result.exitCode, 130) << signal << ": " << result.err;
    EXPECT_THAT(result.err, HasSubstr("reading the wireless profiles was interrupted")) << signal;
    EXPECT_EQ(ProfileReads(), 1u) << signal;
  }
}

// A camera answering each read just in time still cannot hold the scan
// beyond its limit (here none at all: the scan stops after its first read).
TEST_F(CliWirelessTest, ProfilesScanEndsAtItsTimeLimit) {
  m_camera->SetWirelessProfile(3, m_camera->WirelessProfiles()[0]);
  cli::Limits().profileScan = std::chrono::milliseconds(0);
  const CliResult result = Run({"wifi", "profiles"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("camera sim:port1 (W8): reading the wireless profiles failed; it took longer "
                                    "than 0 s (1 of 5 places read)"));
  EXPECT_EQ(ProfileReads(), 1u);
}

TEST_F(CliWirelessTest, BadProfileFilesAreRefusedBeforeAnythingIsSent) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"{not json", "is not valid JSON"},
      {R"([1, 2])", "a profile must be a JSON object"},
      {R"({"wlan": {"ssid": ")" + std::string(128, 'x') + R"("}})", "wlan.ssid is too long (at most 127 bytes)"},
      {R"({"ftp": {"port": 70000}})", "ftp.port must be a whole number from 0 to 65535"},
      {R"({"ipAddress": "300.1.1.1"})", "ipAddress must be an IPv4 address"},
      {R"({"name": 5})", "name must be a text"},
      {R"({"pairedDevices": [{"deviceId": "12"}]})", "pairedDevices[0].deviceId must be 32 hexadecimal digits"},
      {R"({"nmae": "OFFICE"})", "unknown key 'nmae'"},
      {R"({"wlan": {"ssid": "x", "sssid": "y"}})", "unknown key 'wlan.sssid'"},
      {R"({"ftp": {"passwd": "x"}})", "unknown key 'ftp.passwd'"},
      {R"({"pairedDevices": [{"name": "Phone", "nmae": "x"}]})", "unknown key 'pairedDevices[0].nmae'"},
  };
  for (const auto& [text, message] : cases) {
    const std::string path = Write("bad.json", text);
    m_camera->ClearTrace();
    const CliResult result = Run({"wifi", "set", "0", path});
    EXPECT_EQ(result.exitCode, 2) << text;
    EXPECT_THAT(result.err, HasSubstr(message)) << text;
    for (uint16_t code : m_camera->TraceCodes()) EXPECT_NE(code, ptp::PTP_OC_WS_SET_PROFILE) << text;
  }
  EXPECT_EQ(m_camera->WirelessProfiles()[0]->profileName, "HOME");
}

TEST_F(CliWirelessTest, ModeAuthenticationResetAndSrf) {
  CliResult result = Run({"wifi", "mode", "2"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(m_camera->ProfileMode(), 2u);

  m_camera->SetWirelessPassword("letmein");
  const std::string wrong = Write("wrong.txt", "nope\n");
  result = Run({"wifi", "auth", "--password-file", wrong});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.err, HasSubstr("authenticating to the wireless function failed (device error 0x1F09F): "
                                    "the camera answered Access Denied (0x200F)"));
  EXPECT_THAT(result.err, Not(HasSubstr("nope")));
  EXPECT_FALSE(m_camera->Authenticated());

  const std::string right = Write("right.txt", "letmein\n");
  result = Run({"wifi", "auth", "--password-file", right, "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.Json()["authenticated"], true);
  EXPECT_TRUE(m_camera->Authenticated());
  EXPECT_THAT(result.out, Not(HasSubstr("letmein")));

  const std::string tooLong = Write("long.txt", std::string(128, 'p'));
  result = Run({"wifi", "auth", "--password-file", tooLong});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, HasSubstr("longer than 127 characters"));

  result = Run({"wifi", "reset-password"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(m_camera->WirelessPassword(), "");

  result = Run({"wifi", "srf", "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.Json()["srfEnabled"], true);
  m_camera->SetSrfEnabled(false);
  result = Run({"wifi", "srf"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("SRF not enabled"));
  // No answer is no "not enabled".
  m_camera->FailTransport(ptp::PTP_OC_INQUIRE_SRF_ENABLE);
  result = Run({"wifi", "srf"});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_THAT(result.out, Not(HasSubstr("SRF not enabled")));
  EXPECT_THAT(result.err, HasSubstr("asking whether SRF is enabled failed (device error 0x1944A): the camera gave "
                                    "no answer"));
}

TEST_F(CliTest, WirelessActionsOnAModelWithoutThemSaySo) {
  Plug("P5313");
  const std::string file = (m_scratch / "p.json").string();
  std::ofstream(file) << "{}";
  const std::string password = (m_scratch / "pw.txt").string();
  std::ofstream(password) << "x";
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"status"}, "0x1F0A2"},        {{"profiles"}, "0x1F0A2"},         {{"get", "0"}, "0x1F0A4"},
      {{"set", "0", file}, "0x1F0A5"}, {{"delete", "0"}, "0x1F0A6"},      {{"mode", "1"}, "0x1F0A7"},
      {{"auth", "--password-file", password}, "0x1F09F"}, {{"reset-password"}, "0x1F0A1"},
  };
  for (const auto& [action, code] : cases) {
    std::vector<std::string> args = {"wifi"};
    args.insert(args.end(), action.begin(), action.end());
    const CliResult result = Run(args);
    EXPECT_EQ(result.exitCode, 1) << action[0];
    EXPECT_THAT(result.err, HasSubstr("(device error " + code + "); this camera model has no wireless profiles"))
        << action[0];
  }
}

}  // namespace
}  // namespace lumacord::test
