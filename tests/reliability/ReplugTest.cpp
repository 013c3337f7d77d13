// A camera unplugged and plugged in again while its device thread is still
// busy: the arrival connects it anew before the old connection's removal is
// handled, and the release of the removed connection, which the host's
// window hands to the device thread afterwards, must not take the new one.
#include "HostFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

class ReplugTest : public HostTest {};

TEST_F(ReplugTest, TheReleaseOfARemovedConnectionSparesTheNewOne) {
  auto camera = sim::Camera::Create("VARKO P5313");
  const std::string id = PlugAndConnect(camera, 1);
  CameraDevice* device = m_manager->GetCameraDeviceObject(id.c_str());
  ASSERT_NE(device, nullptr);

  // The device thread is held inside a transaction while the camera goes...
  camera->StallNext(ptp::oc::GetDevicePropValue);
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_GET_IMAGE_COMMENT, 0, &ticket));
  ASSERT_TRUE(camera->WaitStalled(std::chrono::milliseconds(kHostCallBoundMs)));
  ASSERT_TRUE(sim::Bus::Instance().Unplug(id));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHostCallBoundMs);
  while (device->IsConnect() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(device->IsConnect()) << "the removal never reached the device";
  // ... and comes back: its arrival waits in the host's queue, ahead of the
  // removal notice the device thread posts once it is free again.
  ASSERT_EQ(sim::Bus::Instance().Plug(camera, 1), id);
  camera->ReleaseStall();
  ASSERT_EQ(device->WaitForCommand(ticket, kHostCallBoundMs), WAIT_OBJECT_0);

  ASSERT_TRUE(PumpUntil([&] { return RecordedHostEvents().Connected(id) == 2 && RecordedHostEvents().Disconnected(id) == 1; }));
  BYTE level = 0, external = 0;
  EXPECT_EQ(Within("battery", [&] { return m_manager->GetBatteryStatus(id.c_str(), &level, &external); }), 1);
  EXPECT_TRUE(device->IsConnect());
}

}  // namespace
}  // namespace lumacord::test
