// A camera unplugged and plugged in again before the library has dealt with
// its removal stays connected: whether the arrival or the removal is
// handled first, and whichever thread is busy meanwhile.
#include <algorithm>
#include <vector>

#include "HostFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

class ReplugTest : public HostTest {
 protected:
  // With the device thread held in a transaction the camera stalls (the
  // caller has armed the stall and started it), pulls the camera out and
  // plugs it back in at port 1, then lets the transaction go on: the device
  // sees the removal only once the camera is back.
  void ReplugWhileHeld(const std::shared_ptr<sim::Camera>& camera, const std::string& id, CameraDevice* device) {
    ASSERT_TRUE(camera->WaitStalled(std::chrono::milliseconds(kHostCallBoundMs)));
    ASSERT_TRUE(sim::Bus::Instance().Unplug(id));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHostCallBoundMs);
    while (device->IsConnect() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_FALSE(device->IsConnect()) << "the removal never reached the device";
    ASSERT_EQ(sim::Bus::Instance().Plug(camera, 1), id);
    camera->ReleaseStall();
  }
};

TEST_F(ReplugTest, TheReleaseOfARemovedConnectionSparesTheNewOne) {
  auto camera = sim::Camera::Create("VARKO P5313");
  const std::string id = PlugAndConnect(camera, 1);
  CameraDevice* device = m_manager->GetCameraDeviceObject(id.c_str());
  ASSERT_NE(device, nullptr);

  // The device thread is held inside a transaction while the camera goes...
  camera->StallNext(ptp::oc::GetDevicePropValue);
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_GET_IMAGE_COMMENT, 0, &ticket));
  // ... and comes back: its arrival waits in the host's queue, ahead of the
  // removal notice the device thread posts once it is free again.
  ASSERT_NO_FATAL_FAILURE(ReplugWhileHeld(camera, id, device));
  ASSERT_EQ(device->WaitForCommand(ticket, kHostCallBoundMs), WAIT_OBJECT_0);

  ASSERT_TRUE(PumpUntil([&] { return RecordedHostEvents().Connected(id) >= 2 && RecordedHostEvents().Disconnected(id) == 1; }));
  BYTE level = 0, external = 0;
  EXPECT_EQ(Within("battery", [&] { return m_manager->GetBatteryStatus(id.c_str(), &level, &external); }), 1);
  EXPECT_TRUE(device->IsConnect());
}

// Live view does not outlast the connection it ran on: after an unplug and
// a quick replug (the device connects itself again) no frame of the old
// connection is handed out, and live view starts anew on request.
TEST_F(ReplugTest, LiveViewEndsWithTheConnectionItRanOn) {
  auto camera = sim::Camera::Create("VARKO P5313");
  const std::string id = PlugAndConnect(camera, 1);
  CameraDevice* device = m_manager->GetCameraDeviceObject(id.c_str());
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(Within("live view on", [&] { return m_manager->LiveView(id.c_str(), 1); }), 1);
  std::vector<BYTE> frame(1 << 20);  // more than any frame
  UINT size = 0;
  ASSERT_TRUE(PumpUntil([&] {
    return m_manager->GetLiveViewImageData(id.c_str(), frame.data(), static_cast<UINT>(frame.size()), &size) == 1;
  }));

  // The camera goes while a frame is on its way, and comes back before the
  // device thread has seen the removal.
  camera->StallNext(ptp::PTP_OC_GET_LIVE_VIEW_IMAGE);
  ASSERT_NO_FATAL_FAILURE(ReplugWhileHeld(camera, id, device));
  ASSERT_TRUE(PumpUntil([&] { return RecordedHostEvents().Disconnected(id) == 1 && device->IsConnect(); }));
  Pump();

  EXPECT_FALSE(device->IsLiveViewRunning());
  size = 0;
  EXPECT_EQ(m_manager->GetLiveViewImageData(id.c_str(), frame.data(), static_cast<UINT>(frame.size()), &size), 0);
  EXPECT_EQ(size, 0u);
  camera->ClearTrace();
  ASSERT_EQ(Within("live view on again", [&] { return m_manager->LiveView(id.c_str(), 1); }), 1);
  const auto codes = camera->TraceCodes();
  EXPECT_NE(std::find(codes.begin(), codes.end(), ptp::PTP_OC_START_LIVE_VIEW), codes.end())
      << "starting live view again sent nothing";
  EXPECT_TRUE(PumpUntil([&] {
    return m_manager->GetLiveViewImageData(id.c_str(), frame.data(), static_cast<UINT>(frame.size()), &size) == 1;
  }));
}

// Unplugged and straight back in, again and again, without waiting for the
// library to notice the removal: the arrival may be handled while the old
// connection still looks alive (its removal on the way), and the camera
// must end up connected in every case.
TEST_F(ReplugTest, ACameraPluggedStraightBackInIsConnectedEveryTime) {
  auto camera = sim::Camera::Create("VARKO P5313");
  const std::string id = PlugAndConnect(camera, 1);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const size_t removals = RecordedHostEvents().Disconnected(id);
    ASSERT_TRUE(sim::Bus::Instance().Unplug(id));
    ASSERT_EQ(sim::Bus::Instance().Plug(camera, 1), id);
    // The removal is handled in any case (its callback comes) ...
    ASSERT_TRUE(PumpUntil([&] { return RecordedHostEvents().Disconnected(id) > removals; }, 20000));
    // ... and so is the arrival, before or after it.
    ASSERT_TRUE(PumpUntil([&] {
      CameraDevice* device = m_manager->GetCameraDeviceObject(id.c_str());
      return device != nullptr && device->IsConnect() && device->IsConnected();
    }, 20000)) << "the camera stayed unconnected";
    // Settled: what is still queued for the host has run, and the camera answers.
    Pump();
    BYTE level = 0, external = 0;
    EXPECT_EQ(Within("battery", [&] { return m_manager->GetBatteryStatus(id.c_str(), &level, &external); }), 1);
  }
}

}  // namespace
}  // namespace lumacord::test
