// Text from a camera on the user's terminal: a camera whose comment, names
// and file names carry terminal control sequences cannot drive the terminal
// through the command's text output, and --json keeps that text exact (as
// the JSON library escapes it).
#include "CliFixture.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;

// An xterm title change ended by BEL, a screen clear, DEL, and CSI as the C1
// code U+009B (UTF-8 C2 9B).
const std::string kHostile = "A\x1b]0;owned\x07" "B\x1b[2J" "C\x7f" "D\xc2\x9b" "31m";
// How the command shows it.
const std::string kShown = "A\\x1b]0;owned\\x07B\\x1b[2JC\\x7fD\\u009b31m";

// The first raw control character (C0 other than a line break, DEL, or a C1
// code in UTF-8) in text, as "offset: byte", or empty when there is none.
std::string RawControl(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const bool c1 = byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F || c1) {
      return std::to_string(i) + ": " + std::to_string(byte) + " in ..." + text.substr(i > 20 ? i - 20 : 0, 40);
    }
  }
  return "";
}

class CliCameraTextTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    m_camera = Plug("W8");
    m_camera->SetPropertyString(ptp::PTP_DPC_IMAGE_COMMENT, kHostile);
    ptp::WsProfile profile = *m_camera->WirelessProfiles()[0];
    profile.profileName = "P" + kHostile;
    profile.ssid = "S" + kHostile;
    profile.encryptionKey = "K" + kHostile;
    profile.ftpServerName = "F" + kHostile;
    profile.pairs = {ptp::WsPair{}};
    profile.pairs[0].friendlyName = "N" + kHostile;
    m_camera->SetWirelessProfile(0, profile);
    ptp::WsResponderConfig config = m_camera->ResponderConfig();
    config.friendlyName = "R" + kHostile;
    m_camera->SetResponderConfig(config);
  }

  std::shared_ptr<sim::Camera> m_camera;
};

TEST_F(CliCameraTextTest, TextOutputShowsControlCharactersEscaped) {
  const std::string folder = Folder("in");
  m_camera->SetNextCaptureBaseName("X" + kHostile);
  m_camera->AddHostileObjects();
  for (uint32_t handle : m_camera->ObjectHandles()) m_camera->EnqueueEventListEntry(ptp::ec::ObjectAdded, handle);
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"info"},
      {"wifi", "status"},
      {"wifi", "profiles"},
      {"wifi", "get", "0", "--show-secrets"},
      {"download", folder},
      {"capture", "--download", folder},
  };
  for (const std::vector<std::string>& args : commands) {
    for (bool terminal : {false, true}) {
      const CliResult result = Run(args, terminal);
      EXPECT_EQ(result.exitCode, 0) << args[0] << ": " << result.err;
      EXPECT_EQ(RawControl(result.out), "") << args[0] << (terminal ? " on a terminal" : "");
      EXPECT_EQ(RawControl(result.err), "") << args[0] << (terminal ? " on a terminal" : "");
    }
  }
  EXPECT_THAT(Run({"info"}).out, HasSubstr("\"" + kShown + "\""));
  const CliResult profile = Run({"wifi", "get", "0", "--show-secrets"});
  for (const char* field : {"P", "S", "K", "F", "N"}) EXPECT_THAT(profile.out, HasSubstr(field + kShown));
  EXPECT_THAT(Run({"wifi", "status"}).out, HasSubstr("R" + kShown));
}

TEST_F(CliCameraTextTest, JsonKeepsTheCamerasTextExact) {
  const CliResult info = Run({"info", "--json"});
  ASSERT_EQ(info.exitCode, 0) << info.err;
  EXPECT_EQ(info.Json()["cameras"][0]["imageComment"], kHostile);

  const CliResult profile = Run({"wifi", "get", "0", "--json", "--show-secrets"});
  ASSERT_EQ(profile.exitCode, 0) << profile.err;
  const nlohmann::json p = profile.Json()["profile"];
  EXPECT_EQ(p["name"], "P" + kHostile);
  EXPECT_EQ(p["wlan"]["ssid"], "S" + kHostile);
  EXPECT_EQ(p["wlan"]["encryptionKey"], "K" + kHostile);
  EXPECT_EQ(p["pairedDevices"][0]["name"], "N" + kHostile);
  EXPECT_EQ(Run({"wifi", "status", "--json"}).Json()["responder"]["name"], "R" + kHostile);
}

// A byte array (the SSID) need not be UTF-8: text output shows a byte that
// is not as \xNN, and JSON, which can only carry UTF-8, gets U+FFFD for it
// instead of failing the whole document.
TEST_F(CliCameraTextTest, BytesThatAreNotUtf8AreShownAndReplacedInJson) {
  ptp::WsProfile profile = *m_camera->WirelessProfiles()[0];
  profile.ssid = "S\xff\x9b.";
  m_camera->SetWirelessProfile(0, profile);
  const CliResult text = Run({"wifi", "profiles"});
  ASSERT_EQ(text.exitCode, 0) << text.err;
  EXPECT_THAT(text.out, HasSubstr("network \"S\\xff\\x9b.\""));
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"wifi", "profiles", "--json"}, {"wifi", "get", "0", "--json"}}) {
    const CliResult json = Run(args);
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json document = json.Json();
    const nlohmann::json& p = document.contains("profiles") ? document["profiles"][0] : document["profile"];
    EXPECT_EQ(p["wlan"]["ssid"], "S\xef\xbf\xbd\xef\xbf\xbd.") << args[1];
  }
  const std::string file = (m_scratch / "p.json").string();
  ASSERT_EQ(Run({"wifi", "get", "0", "--out", file}).exitCode, 0);
}

}  // namespace
}  // namespace lumacord::test
