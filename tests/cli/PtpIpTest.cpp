// --ptpip: a simulated camera served over PTP/IP on this machine.
#include "CliFixture.h"
#include "sim/server/PtpIpServer.h"
#include "transport/ptpip/backend/PtpIpBackend.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;

// Serves one simulated P5313 over PTP/IP for each test. The camera is created but not plugged in,
// so the command reaches it only through its address.
class CliPtpIpTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    m_camera = sim::Camera::Create("P5313");
    sim::PtpIpServerOptions options;
    // Port 0 lets the system choose a free port, so tests running side by side do not collide.
    options.port = 0;
    m_server = std::make_unique<sim::PtpIpServer>(m_camera, options);
    std::string error;
    ASSERT_TRUE(m_server->Start(&error)) << error;
    // Read after Start, because the chosen port is known only once the server listens.
    m_address = m_server->Address();
  }
  void TearDown() override {
    // The addresses stay with the process-wide backend otherwise.
    transport::RemovePtpIpCamera(m_address);
    // The address the test of a silent camera uses; it is removed after the other tests as well.
    transport::RemovePtpIpCamera("127.0.0.1:1");
    m_server.reset();
    CliTest::TearDown();
  }

  std::shared_ptr<sim::Camera> m_camera;
  std::unique_ptr<sim::PtpIpServer> m_server;
  std::string m_address;
};

TEST_F(CliPtpIpTest, ACameraAtAnAddressIsListedAndTakesPictures) {
  const std::string id = "ptpip:" + m_address;
  // --ptpip stands before the subcommand here and after it in the capture below; both must work.
  const CliResult list = Run({"--ptpip", m_address, "list", "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  ASSERT_EQ(list.Json()["cameras"].size(), 1u);
  EXPECT_EQ(list.Json()["cameras"][0]["id"], id);
  EXPECT_EQ(list.Json()["cameras"][0]["model"], "P5313");

  const std::string folder = Folder("shots");
  const CliResult capture = Run({"capture", "--ptpip", m_address, "--device", id, "--download", folder});
  ASSERT_EQ(capture.exitCode, 0) << capture.err;
  ASSERT_EQ(Files(folder).size(), 1u);
  EXPECT_TRUE(IsJpeg(folder + "/" + Files(folder)[0]));
}

TEST_F(CliPtpIpTest, AnAddressWhereNothingAnswersIsNamed) {
  // Port 1 of this machine is expected to have no listener.
  const CliResult result = Run({"--ptpip", "127.0.0.1:1", "info"});
  EXPECT_EQ(result.exitCode, 3);
  EXPECT_THAT(result.err, HasSubstr("no camera answered at ptpip:127.0.0.1:1"));

  // With another camera found, the silent address is a warning.
  Plug("P5313");
  const CliResult list = Run({"--ptpip", "127.0.0.1:1", "list"});
  // The exit code was 3 with the silent address alone; one camera that can be used makes the run a
  // success.
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_THAT(list.err, HasSubstr("no camera answered at ptpip:127.0.0.1:1"));
  EXPECT_THAT(list.out, HasSubstr("sim:port1"));
}

TEST_F(CliPtpIpTest, AnAddressThatCannotBeReadIsAUsageError) {
  const CliResult result = Run({"--ptpip", "no such host:port", "list"});
  // Text that is no address is a wrong command line, unlike a readable address where nothing
  // answers, which gives 3.
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_THAT(result.err, HasSubstr("cannot read the PTP/IP address 'no such host:port'"));
}

}  // namespace
}  // namespace lumacord::test
