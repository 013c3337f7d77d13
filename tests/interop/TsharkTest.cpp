// tshark's PTP/IP dissector decoding the library's own session with the
// simulator's server, captured on loopback: every control packet (types 1
// to 9) the library's trace shows, sent or received, on either connection,
// is recognised with its operation, response or event code and its
// transaction ID.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>

#include "Camsim.h"
#include "sim/server/PtpIpServer.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptpip/backend/PtpIpBackend.h"

namespace lumacord::interop {
namespace {

using namespace std::chrono_literals;

// One control packet: type, code (0 when it has none), transaction ID (none
// for the Init packets).
using Control = std::tuple<uint32_t, uint32_t, std::optional<uint32_t>>;

std::string Describe(const std::multiset<Control>& packets) {
  std::ostringstream out;
  for (const auto& [type, code, id] : packets) {
    out << "  type " << type << " code 0x" << std::hex << code << std::dec << " tid "
        << (id ? std::to_string(*id) : std::string("-")) << "\n";
  }
  return out.str();
}

// Parses tshark's "frame|stream|type|opcode|eventcode|transactionID" lines.
std::multiset<Control> Decoded(const std::string& output) {
  std::multiset<Control> packets;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
    if (f.size() < 3 || f[2].rfind("0x", 0) != 0) continue;
    f.resize(7);
    const auto type = static_cast<uint32_t>(std::stoul(f[2], nullptr, 0));
    if (type < 1 || type > 9) continue;  // the bulk packets are not compared
    const std::string& code = !f[3].empty() ? f[3] : f[4];
    packets.insert({type, code.empty() ? 0u : static_cast<uint32_t>(std::stoul(code, nullptr, 0)),
                    f[5].empty() ? std::nullopt : std::optional<uint32_t>(std::stoul(f[5], nullptr, 0))});
  }
  return packets;
}

TEST(PtpipTshark, RecognisesEveryControlPacketOfTheLibrarysSession) {
  if (!Installed("tshark")) GTEST_SKIP() << "tshark is not installed (scripts/install-deps installs it)";
  if (geteuid() != 0) GTEST_SKIP() << "capturing on loopback needs root";
  auto camera = sim::Camera::Create("VARKO P5313");
  sim::PtpIpServerOptions serverOptions;
  serverOptions.port = 0;
  sim::PtpIpServer server(camera, serverOptions);
  ASSERT_TRUE(server.Start());
  const std::string port = std::to_string(server.Port());

  // Datagrams to a UDP socket of the test's own show when the capture runs.
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(udp, 0);
  sockaddr_in self{};
  self.sin_family = AF_INET;
  self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof self;
  ASSERT_EQ(0, bind(udp, reinterpret_cast<sockaddr*>(&self), sizeof self));
  ASSERT_EQ(0, getsockname(udp, reinterpret_cast<sockaddr*>(&self), &length));
  const std::string marker = std::to_string(ntohs(self.sin_port));

  ScratchFolder scratch("tshark");
  ChildOptions options;
  options.args = {"tshark", "-i", "lo", "-f", "tcp port " + port + " or udp port " + marker, "-d",
                  "tcp.port==" + port + ",ptpip", "-l", "-n", "-T", "fields", "-E", "separator=|", "-E",
                  "occurrence=f", "-e", "frame.number", "-e", "tcp.stream", "-e", "ptpip.pktType", "-e",
                  "ptpip.opcode", "-e", "ptpip.eventcode", "-e", "ptpip.transactionID", "-e", "udp.dstport", "-Y",
                  "ptpip or udp"};
  options.environment.push_back("TMPDIR=" + scratch.Path());  // its capture file
  ChildProcess tshark(options);
  ASSERT_TRUE(tshark.WaitForLine("Capturing on", 60s)) << tshark.Output();
  // "Capturing on" comes before the capture really runs: wait until a
  // datagram shows.
  bool capturing = false;
  for (const auto deadline = std::chrono::steady_clock::now() + 60s;
       !capturing && std::chrono::steady_clock::now() < deadline;) {
    sendto(udp, "x", 1, 0, reinterpret_cast<sockaddr*>(&self), sizeof self);
    capturing = tshark.WaitForLine("|" + marker, 200ms).has_value();
  }
  close(udp);
  ASSERT_TRUE(capturing) << tshark.Output();

  // The library's session: the backend's first look, then a session with
  // data both ways, a capture with its events, and the close.
  std::mutex mutex;
  std::condition_variable changed;
  std::multiset<Control> traced;
  std::vector<uint16_t> events;
  transport::PtpIpBackendOptions backendOptions;
  backendOptions.link.trace = [&](const ptpip::PacketRecord& r) {
    if (r.type < 1 || r.type > 9) return;
    std::lock_guard<std::mutex> guard(mutex);
    traced.insert({r.type, r.code.value_or(0), r.transactionId});
  };
  {
    transport::PtpIpBackend backend(backendOptions);
    const std::string id = backend.AddCamera("127.0.0.1:" + port);
    backend.Refresh();
    std::unique_ptr<transport::PtpTransport> transport = backend.Connect(id);
    ASSERT_TRUE(transport);
    transport->SetHandlers(
        [&](const ptp::Event& e) {
          std::lock_guard<std::mutex> guard(mutex);
          events.push_back(e.code);
          changed.notify_all();
        },
        {});
    ASSERT_EQ(transport::TransportStatus::Ok, transport->OpenSession());
    struct Sink : transport::DataSink {
      bool Begin(uint64_t) override { return true; }
      bool Write(const uint8_t*, size_t) override { return true; }
    } sink;
    ptp::Response r;
    EXPECT_EQ(transport::TransportStatus::Ok,
              transport->Transact({ptp::oc::GetDeviceInfo, {}}, ptp::DataPhase::DeviceToHost, nullptr, &sink, r));
    const uint8_t media = 0;
    transport::DataSource source{&media, 1};
    EXPECT_EQ(transport::TransportStatus::Ok,
              transport->Transact({ptp::oc::SetDevicePropValue, {ptp::PTP_DPC_RECORDING_MEDIA}},
                                  ptp::DataPhase::HostToDevice, &source, nullptr, r));
    EXPECT_EQ(transport::TransportStatus::Ok,
              transport->Transact({ptp::oc::InitiateCapture, {0, 0}}, ptp::DataPhase::None, nullptr, nullptr, r));
    {
      std::unique_lock<std::mutex> lock(mutex);
      ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return events.size() >= 2; }));
    }
    EXPECT_EQ(transport::TransportStatus::Ok,
              transport->Transact({ptp::PTP_OC_DEVICE_READY, {}}, ptp::DataPhase::None, nullptr, nullptr, r));
    transport->Close();
  }
  ASSERT_TRUE(server.WaitIdle(30s));
  std::multiset<Control> expected;
  {
    std::lock_guard<std::mutex> guard(mutex);
    expected = traced;
  }

  // Waits for tshark to have shown them all (it decodes as packets come).
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  std::multiset<Control> decoded;
  for (;;) {
    decoded = Decoded(tshark.Output());
    if (std::includes(decoded.begin(), decoded.end(), expected.begin(), expected.end()) ||
        std::chrono::steady_clock::now() > deadline) {
      break;
    }
    tshark.WaitForLine("\x7f", 200ms);  // nothing matches: a bounded wait for more output
  }
  tshark.Signal(SIGTERM);
  tshark.Wait(60s);
  decoded = Decoded(tshark.Output());
  EXPECT_EQ(expected, decoded) << "traced by the library:\n" << Describe(expected) << "decoded by tshark:\n"
                               << Describe(decoded) << "tshark's output:\n" << tshark.Output();
  const auto count = [&](uint32_t type) { return expected.count({type, 0, std::nullopt}); };
  EXPECT_EQ(2u, count(1)) << "the backend's look and the session";
  EXPECT_EQ(2u, count(4));
  RecordProperty("control_packets_recognised", static_cast<int>(decoded.size()));
  std::cout << "tshark recognised " << decoded.size() << " of " << expected.size()
            << " control packets of the library's session\n";
}

}  // namespace
}  // namespace lumacord::interop
