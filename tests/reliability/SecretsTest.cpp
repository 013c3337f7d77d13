// The wireless password, the encryption key and the FTP password reach the
// camera in the data phases that carry them there, and nowhere else: not in
// any file the library writes (its log files included, and the working
// folder, where a log file without a folder goes), not on its standard
// output or error, not in any other transaction the camera's trace holds,
// and over PTP/IP not in the server's log nor in the initiator's packet
// trace. Every wireless operation runs, those that succeed and those that
// fail (refused by the camera, a broken link, a password too long).
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "HostFixture.h"
#include "sim/server/PtpIpServer.h"
#include "transport/TransportBackend.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptpip/backend/PtpIpBackend.h"

namespace lumacord::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kPassword = "Pw7qXsecretWord";
const std::string kEncryptionKey = "Key4m9ZsecretKey";
const std::string kFtpPassword = "Ftp8vK2secretFtp";
const std::vector<std::string> kSecrets = {kPassword, kEncryptionKey, kFtpPassword};

// Whether `text` holds `secret` as narrow text or as UTF-16LE.
bool Holds(const std::string& text, const std::string& secret) {
  if (text.find(secret) != std::string::npos) return true;
  std::string wide;
  for (char c : secret) wide += std::string{c, '\0'};
  return text.find(wide) != std::string::npos;
}

std::string Leaked(const std::string& where, const std::string& text) {
  for (const std::string& secret : kSecrets) {
    if (Holds(text, secret)) return where + " holds \"" + secret + "\"";
  }
  return "";
}

class SecretsTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    m_previousFolder = here;
    fs::create_directories(m_root / "cwd");
    ASSERT_EQ(chdir((m_root / "cwd").c_str()), 0);
  }
  void TearDown() override {
    HostTest::TearDown();
    EXPECT_EQ(chdir(m_previousFolder.c_str()), 0);
  }

  // Every wireless operation on `id`, with the camera's password set to the
  // secret one, successes and failures; the standard output and error they
  // produced are checked on the way.
  // `afterLinkFailure` runs after each broken link (over PTP/IP it waits
  // until the camera is back).
  void RunEveryWirelessOperation(const std::string& id, sim::Camera& camera,
                                 const std::function<void()>& afterLinkFailure = [] {}) {
    camera.SetWirelessPassword(kPassword);
    const LPCSTR device = id.c_str();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    std::string password = kPassword;
    EXPECT_EQ(m_manager->WsAuthenticate(device, password.data()), 1);
    std::string wrong = kPassword + "x";
    EXPECT_EQ(m_manager->WsAuthenticate(device, wrong.data()), 0);           // the camera refuses it
    std::string tooLong = kPassword + std::string(200, 'p');
    EXPECT_EQ(m_manager->WsAuthenticate(device, tooLong.data()), 0);         // refused before the camera
    camera.FailTransport(ptp::PTP_OC_WS_AUTHENTICATE);
    EXPECT_EQ(m_manager->WsAuthenticate(device, password.data()), 0);        // the link breaks
    afterLinkFailure();

    STRUCT_WS_PROFILE profile{};
    std::snprintf(profile.strProfileName, sizeof profile.strProfileName, "office");
    std::snprintf(profile.strWvSSID, sizeof profile.strWvSSID, "officenet");
    std::snprintf(profile.strWvLanEncryptionKey, sizeof profile.strWvLanEncryptionKey, "%s", kEncryptionKey.c_str());
    std::snprintf(profile.strFtpServerName, sizeof profile.strFtpServerName, "ftp.example.invalid");
    std::snprintf(profile.strFtpUserId, sizeof profile.strFtpUserId, "camera");
    std::snprintf(profile.strFtpPassword, sizeof profile.strFtpPassword, "%s", kFtpPassword.c_str());
    EXPECT_EQ(m_manager->WsSetProfile(device, 1, 0, &profile), 1);
    camera.ForceResponse(ptp::PTP_OC_WS_SET_PROFILE, ptp::rc::GeneralError);
    EXPECT_EQ(m_manager->WsSetProfile(device, 2, 0, &profile), 0);
    camera.FailTransport(ptp::PTP_OC_WS_SET_PROFILE);
    EXPECT_EQ(m_manager->WsSetProfile(device, 3, 0, &profile), 0);
    afterLinkFailure();
    STRUCT_WS_PROFILE back{};
    EXPECT_EQ(m_manager->WsGetProfile(device, 1, &back), 1);
    // They did arrive (compared without printing them).
    EXPECT_TRUE(back.strWvLanEncryptionKey == kEncryptionKey && back.strFtpPassword == kFtpPassword);
    camera.ForceResponse(ptp::PTP_OC_WS_GET_PROFILE, ptp::rc::AccessDenied);
    EXPECT_EQ(m_manager->WsGetProfile(device, 1, &back), 0);
    STRUCT_WS_RESPONDER_CFG responder{};
    EXPECT_EQ(m_manager->WsGetResponderCfg(device, &responder), 1);
    EXPECT_EQ(m_manager->WsSetProfileMode(device, 1), 1);
    EXPECT_EQ(m_manager->InquireSRFEnable(device), 1);
    EXPECT_EQ(m_manager->WsDeleteProfile(device, 1), 1);
    EXPECT_EQ(m_manager->WsDeleteProfile(device, 1), 0);
    EXPECT_EQ(m_manager->WsResetPassword(device), 1);
    EXPECT_EQ(m_manager->WsAuthenticate(device, password.data()), 0);  // no longer the camera's
    Pump();

    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string outLeak = Leaked("standard output", out), errLeak = Leaked("standard error", err);
    EXPECT_EQ(outLeak, "");
    EXPECT_EQ(errLeak, "");
    // What was printed meanwhile (the test's own failures among it) goes
    // out after all, when it holds no secret.
    if (outLeak.empty()) std::fputs(out.c_str(), stdout);
    if (errLeak.empty()) std::fputs(err.c_str(), stderr);
  }

  // No file below the scratch folder (downloads, logs, the working folder)
  // holds a secret.
  void ExpectNoFileHoldsASecret() {
    for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      EXPECT_EQ(Leaked(entry.path().string(), text), "");
    }
  }

  // In the camera's trace, a secret travels only in the data phase of the
  // operation that takes it to the camera.
  static void ExpectSecretsOnlyWhereTheyBelong(const sim::Camera& camera) {
    for (const sim::TraceEntry& entry : camera.Trace()) {
      std::string params;
      for (uint32_t p : entry.params) params.append(reinterpret_cast<const char*>(&p), sizeof p);
      const std::string data(entry.dataIn.begin(), entry.dataIn.end());
      std::vector<std::string> allowed;
      if (entry.code == ptp::PTP_OC_WS_AUTHENTICATE) allowed = {kPassword};
      if (entry.code == ptp::PTP_OC_WS_SET_PROFILE) allowed = {kEncryptionKey, kFtpPassword};
      for (const std::string& secret : kSecrets) {
        if (std::find(allowed.begin(), allowed.end(), secret) != allowed.end()) continue;
        EXPECT_FALSE(Holds(data, secret) || Holds(params, secret))
            << "transaction 0x" << std::hex << entry.code << " carries \"" << secret << "\"";
      }
    }
  }

  std::string m_previousFolder;
};

TEST_F(SecretsTest, SecretsLeaveOnlyTowardsTheCamera) {
  auto camera = sim::Camera::Create("VARKO P3");
  const std::string id = PlugAndConnect(camera);
  RunEveryWirelessOperation(id, *camera);
  ExpectNoFileHoldsASecret();
  ExpectSecretsOnlyWhereTheyBelong(*camera);
}

TEST_F(SecretsTest, NoSecretInThePtpIpServersLogOrTheInitiatorsTrace) {
  auto camera = sim::Camera::Create("VARKO P3");
  std::mutex lock;
  std::string log;
  sim::PtpIpServerOptions serverOptions;
  serverOptions.port = 0;
  serverOptions.log = [&](const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    log += line + "\n";
  };
  sim::PtpIpServer server(camera, serverOptions);
  std::string error;
  ASSERT_TRUE(server.Start(&error)) << error;
  transport::PtpIpBackendOptions options;
  options.checkInterval = 200ms;
  options.link.trace = [&](const ptpip::PacketRecord& r) {
    std::ostringstream line;
    line << (r.sent ? "sent " : "received ") << ptpip::PacketTypeName(r.type) << " " << r.length << " code "
         << (r.code ? *r.code : 0) << " tid " << (r.transactionId ? *r.transactionId : 0) << "\n";
    std::lock_guard<std::mutex> guard(lock);
    log += line.str();
  };
  auto backend = std::make_shared<transport::PtpIpBackend>(options);
  transport::RegisterTransportBackend(backend);
  const std::string id = backend->AddCamera("127.0.0.1:" + std::to_string(server.Port()));
  ASSERT_TRUE(PumpUntil([&] {
    CameraDevice* device = m_manager->GetCameraDeviceObject(id.c_str());
    return device != nullptr && device->IsConnect();
  }));
  auto state = [&] {
    CameraDevice* device = m_manager->GetCameraDeviceObject(id.c_str());
    std::ostringstream text;
    text << "device " << (device ? "in the map" : "not in the map") << ", IsConnect " << (device ? device->IsConnect() : -1)
         << ", IsConnected " << (device ? device->IsConnected() : -1) << ", listed " << backend->Describe(id).has_value()
         << ", callbacks: " << RecordedHostEvents().Connected(id) << " connected, "
         << RecordedHostEvents().Disconnected(id) << " disconnected";
    return text.str();
  };
  RunEveryWirelessOperation(id, *camera, [&] {
    // A broken link is a removal: the camera comes back once it answers again.
    EXPECT_TRUE(PumpUntil([&] { return RecordedHostEvents().Disconnected(id) > 0; }, 20000))
        << "no removal: " << state();
    RecordedHostEvents().disconnected.clear();
    EXPECT_TRUE(PumpUntil([&] {
      CameraDevice* device = m_manager->GetCameraDeviceObject(id.c_str());
      return device != nullptr && device->IsConnect();
    }, 20000)) << "not back: " << state();
  });
  ExpectNoFileHoldsASecret();
  ExpectSecretsOnlyWhereTheyBelong(*camera);
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_NE(log.find("WsSetProfile"), std::string::npos) << "the wireless operations are not in the log";
    EXPECT_EQ(Leaked("the server's log and the initiator's trace", log), "");
  }
  m_manager->Terminate();  // before the backend and the server go
  transport::UnregisterTransportBackend(backend.get());
}

}  // namespace
}  // namespace lumacord::test
