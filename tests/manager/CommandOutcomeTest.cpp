// Why a command failed, through the manager: the detail beside the error
// code, read on the host thread and on another one.
#include <string>
#include <thread>

#include "CommandFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

class CommandOutcomeTest : public CommandTest {};

TEST_F(CommandOutcomeTest, TheDetailOfTheLastCommandStandsBesideItsErrorCode) {
  const std::string id = Connect("VARKO W 8");
  auto camera = Camera(id);
  camera->SetWirelessPassword("right");
  char wrong[] = "wrong";
  EXPECT_EQ(m_manager->WsAuthenticate(id.c_str(), wrong), 0);
  DWORD errorCode = 0;
  WORD responseCode = 0;
  int systemError = -1;
  int failure = -1;
  ASSERT_EQ(m_manager->GetLastErrorDetail(id.c_str(), &errorCode, &responseCode, &systemError, &failure), 1);
  EXPECT_EQ(errorCode, 0x1F09Fu);
  EXPECT_EQ(failure, CAMERA_FAILURE_RESPONSE);
  EXPECT_EQ(responseCode, ptp::rc::AccessDenied);
  EXPECT_EQ(systemError, 0);

  // From another thread, each output on its own.
  camera->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, ptp::rc::DeviceBusy);
  EXPECT_EQ(m_manager->TakePicture(id.c_str()), 0);
  std::thread reader([&] {
    EXPECT_EQ(m_manager->GetLastErrorDetail(id.c_str(), nullptr, &responseCode, nullptr, nullptr), 1);
    EXPECT_EQ(m_manager->GetLastErrorDetail(id.c_str(), &errorCode, nullptr, nullptr, &failure), 1);
  });
  reader.join();
  EXPECT_EQ(errorCode, 0x10000u);
  EXPECT_EQ(failure, CAMERA_FAILURE_RESPONSE);
  EXPECT_EQ(responseCode, ptp::rc::DeviceBusy);

  // A success reports nothing.
  char right[] = "right";
  EXPECT_EQ(m_manager->WsAuthenticate(id.c_str(), right), 1);
  ASSERT_EQ(m_manager->GetLastErrorDetail(id.c_str(), &errorCode, &responseCode, &systemError, &failure), 1);
  EXPECT_EQ(errorCode, 0u);
  EXPECT_EQ(failure, CAMERA_FAILURE_NONE);
  EXPECT_EQ(responseCode, 0);
  EXPECT_EQ(systemError, 0);
}

}  // namespace
}  // namespace lumacord::test
