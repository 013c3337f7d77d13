// A PTP/IP camera whose link turns hostile in the middle of a command,
// through the whole library (manager, device thread, portable-device layer,
// ptpip backend): the peer sends garbage, closes in the middle of a packet,
// stalls, or chatters without progress (probes, stale answers, a byte at a
// time). Each command ends within its bound with its error code and
// nothing written; the camera comes back when its link heals and answers as
// before.
#include <chrono>
#include <filesystem>

#include "HostFixture.h"
#include "HostilePeer.h"
#include "sim/server/PtpIpServer.h"
#include "transport/TransportBackend.h"
#include "transport/ptpip/PtpIpPacket.h"
#include "transport/ptpip/backend/PtpIpBackend.h"

namespace lumacord::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class HostilePeerTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    m_camera = sim::Camera::Create("VARKO P5313");
    m_camera->SetImageSize(64, 48);
    sim::PtpIpServerOptions serverOptions;
    serverOptions.port = 0;
    m_server = std::make_unique<sim::PtpIpServer>(m_camera, serverOptions);
    std::string error;
    ASSERT_TRUE(m_server->Start(&error)) << error;
    m_peer = std::make_unique<HostilePeer>(m_server->Port());
    ASSERT_NE(m_peer->Port(), 0);

    transport::PtpIpBackendOptions options;
    // A stalled response counts as lost after a second; the rest is generous.
    options.link.connectTimeout = 10s;
    options.link.stallLimit = 1s;
    options.link.probeAfterSilence = 10min;
    options.checkInterval = 200ms;
    m_backend = std::make_shared<transport::PtpIpBackend>(options);
    transport::RegisterTransportBackend(m_backend);
    m_id = m_backend->AddCamera("127.0.0.1:" + std::to_string(m_peer->Port()));
    ASSERT_FALSE(m_id.empty());
  }
  void TearDown() override {
    if (m_peer) m_peer->Disarm();
    HostTest::TearDown();  // Terminate: every session closes
    if (m_backend) transport::UnregisterTransportBackend(m_backend.get());
    m_backend.reset();
    m_peer.reset();
    m_server.reset();
  }

  // Pumps until the camera is connected (again): the backend's arrival runs
  // Connect on the host thread.
  bool WaitConnected() {
    return PumpUntil([&] {
      CameraDevice* device = m_manager->GetCameraDeviceObject(m_id.c_str());
      return device != nullptr && device->IsConnect();
    });
  }

  std::shared_ptr<sim::Camera> m_camera;
  std::unique_ptr<sim::PtpIpServer> m_server;
  std::unique_ptr<HostilePeer> m_peer;
  std::shared_ptr<transport::PtpIpBackend> m_backend;
  std::string m_id;
};

TEST_F(HostilePeerTest, AHostileLinkEndsTheCommandAndTheCameraComesBack) {
  ASSERT_TRUE(WaitConnected()) << m_id << " never connected";
  const std::string folder = NewFolder("ptpip");
  const LPCSTR id = m_id.c_str();
  // An object of several Data packets (64 KiB each).
  sim::ObjectSpec spec;
  spec.fileName = "LONG.JPG";
  spec.data.assign(200 * 1024, 0x3C);
  const DWORD handle = m_camera->AddObject(spec);
  STRUCT_STORAGE_INFO first{}, second{};
  _STRUCT_EXPOSURE_INFO exposure{};
  struct Case {
    const char* what;
    HostilePeer::Mode mode;
    int skip;  // transaction packets that pass first
    ptpip::PacketType spoiled;
    WPARAM command;
    std::function<int()> run;
  };
  const Case cases[] = {
      {"garbage instead of a response", HostilePeer::Mode::Garbage, 0, ptpip::PacketType::StartData,
       CMD_GET_STORAGE_INFO,
       [&] { return m_manager->GetStorageInfo(id, &first, &second); }},
      // ObjectInfo (Start Data, End Data, response), then the object's
      // Start Data: the first of its Data packets is cut.
      {"closed in the middle of a data packet", HostilePeer::Mode::CloseMidPacket, 4,
       ptpip::PacketType::Data, CMD_DOWNLOAD_SELECTED_IMAGE,
       [&] { return m_manager->DownloadSelectImageItem(id, folder.c_str(), handle, 0); }},
      {"stalled before its response", HostilePeer::Mode::Stall, 0, ptpip::PacketType::StartData,
       CMD_GET_EXPOSURE_INFO,
       [&] { return m_manager->GetExposureInfo(id, &exposure); }},
      // Chatter that makes no progress: the stall limit holds all the same.
      {"probes in place of the object's data", HostilePeer::Mode::Probe, 4, ptpip::PacketType::Data,
       CMD_DOWNLOAD_SELECTED_IMAGE,
       [&] { return m_manager->DownloadSelectImageItem(id, folder.c_str(), handle, 0); }},
      {"stale answers in place of the data", HostilePeer::Mode::StaleAnswer, 0, ptpip::PacketType::StartData,
       CMD_GET_STORAGE_INFO,
       [&] { return m_manager->GetStorageInfo(id, &first, &second); }},
      {"the object's data a byte at a time", HostilePeer::Mode::Trickle, 4, ptpip::PacketType::Data,
       CMD_DOWNLOAD_SELECTED_IMAGE,
       [&] { return m_manager->DownloadSelectImageItem(id, folder.c_str(), handle, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int fired = m_peer->Fired();
    const size_t disconnected = RecordedHostEvents().Disconnected(m_id);
    m_peer->Arm(c.mode, c.skip);
    EXPECT_EQ(Within(c.what, c.run), 0);
    EXPECT_EQ(m_peer->Fired(), fired + 1);
    EXPECT_EQ(m_peer->LastSpoiledType(), static_cast<uint32_t>(c.spoiled));
    CameraDevice* device = m_manager->GetCameraDeviceObject(id);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetErrorCode(), CameraCommandErrorCode(c.command));
    // The lost link is a removal: the host hears of it.
    EXPECT_TRUE(PumpUntil([&] { return RecordedHostEvents().Disconnected(m_id) > disconnected; }));
    m_peer->Disarm();
    ASSERT_TRUE(WaitConnected()) << "the camera did not come back";
    BYTE level = 0, external = 0;
    EXPECT_EQ(Within("battery", [&] { return m_manager->GetBatteryStatus(id, &level, &external); }), 1);
    // Nothing but partial temporary files.
    for (const auto& entry : fs::directory_iterator(folder)) {
      EXPECT_EQ(entry.path().extension(), ".tmp") << entry.path();
    }
  }
  // And a whole download over the healed link.
  EXPECT_EQ(Within("download", [&] { return m_manager->DownloadSelectImageItem(id, folder.c_str(), handle, 0); }), 1);
}

}  // namespace
}  // namespace lumacord::test
