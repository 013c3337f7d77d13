// A command's outcome belongs to the command: the event sink's notices that
// the device thread handles right behind a failed command (a new object, the
// camera's removal) do not wipe the error code its caller reads after the
// completion.
#include "HostFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

class CommandOutcomeTest : public HostTest {};

TEST_F(CommandOutcomeTest, AFailedCommandKeepsItsCodeBehindTheSinksNotices) {
  auto camera = sim::Camera::Create("VARKO P5313");
  const std::string id = PlugAndConnect(camera);
  CameraDevice* device = m_manager->GetCameraDeviceObject(id.c_str());
  ASSERT_NE(device, nullptr);

  // An object-added notice queued behind a failing command, as the sink
  // posts it: no ticket, nobody waits for it.
  camera->ForceResponse(ptp::oc::GetDevicePropValue, ptp::rc::GeneralError);
  ULONGLONG ticket = 0;
  ASSERT_TRUE(device->PostCommandMessage(CMD_GET_IMAGE_COMMENT, 0, &ticket));
  ASSERT_TRUE(PostThreadMessageA(device->m_nThreadID, GetCameraCommandMessage(), CMD_OBJECT_ADDED, 0));
  ASSERT_EQ(Within("image comment", [&] { return device->WaitForCommand(ticket, kHostCallBoundMs); }),
            WAIT_OBJECT_0);
  const size_t added = RecordedHostEvents().added.size();
  ASSERT_TRUE(PumpUntil([&] { return RecordedHostEvents().added.size() > added; }));  // the notice ran
  EXPECT_EQ(device->GetErrorCode(), CameraCommandErrorCode(CMD_GET_IMAGE_COMMENT));

  // The camera vanishing in the middle of a download: the sink's disconnect
  // notice follows the failed command.
  const uint32_t handle = camera->ObjectHandles().front();
  camera->RemoveDuringData(ptp::oc::GetPartialObject, 100);
  const std::string folder = NewFolder("out");
  EXPECT_EQ(Within("download", [&] { return m_manager->DownloadSelectImageItem(id.c_str(), folder.c_str(), handle, 0); }),
            0);
  ASSERT_TRUE(PumpUntil([&] { return RecordedHostEvents().Disconnected(id) == 1; }));
  EXPECT_EQ(device->GetErrorCode(), CameraCommandErrorCode(CMD_DOWNLOAD_SELECTED_IMAGE));
}

}  // namespace
}  // namespace lumacord::test
