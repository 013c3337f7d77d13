// Why a command failed, and ending a command, through the manager: the
// detail beside the error code, read on the host thread and on another one;
// a cancel from another thread while the host thread waits in a command.
#include <atomic>
#include <chrono>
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

TEST_F(CommandOutcomeTest, ACancelFromAnotherThreadEndsTheDownloadTheHostWaitsFor) {
  const std::string id = Connect();
  auto camera = Camera(id);
  const std::string folder = NewFolder("out");
  m_manager->SetDownloadFileType(id.c_str(), 0);
  sim::ObjectSpec spec;
  spec.fileName = "LARGE.JPG";
  spec.generatedSize = 7ull * 0xF00000;
  const uint32_t large = camera->AddObject(spec);
  camera->StallNext(ptp::oc::GetPartialObject);
  int cancelled = -1;
  std::thread signals([&] {
    if (!camera->WaitStalled(std::chrono::seconds(60))) return;
    cancelled = m_manager->CancelTransaction(id.c_str());
    camera->ReleaseStall();
  });
  EXPECT_EQ(m_manager->DownloadSelectImageItem(id.c_str(), folder.c_str(), large, 1), 0);
  signals.join();
  EXPECT_EQ(cancelled, 1);
  DWORD errorCode = 0;
  int failure = -1;
  ASSERT_EQ(m_manager->GetLastErrorDetail(id.c_str(), &errorCode, nullptr, nullptr, &failure), 1);
  EXPECT_EQ(errorCode, 0x10006u);
  EXPECT_EQ(failure, CAMERA_FAILURE_CANCELLED);
  size_t chunks = 0;
  for (uint16_t code : camera->TraceCodes()) chunks += code == ptp::oc::GetPartialObject ? 1 : 0;
  EXPECT_EQ(chunks, 1u);
  EXPECT_TRUE(FilesIn(folder).empty());
  EXPECT_TRUE(camera->Object(large).has_value());

  // Nothing running: harmless. The next command works.
  EXPECT_EQ(m_manager->CancelTransaction(id.c_str()), 1);
  sim::ObjectSpec small;
  small.fileName = "SMALL.JPG";
  EXPECT_EQ(m_manager->DownloadSelectImageItem(id.c_str(), folder.c_str(), camera->AddObject(small), 0), 1);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{"SMALL.JPG"});
}

// Cancels racing the end of the device's thread reach the device only while
// it exists (the sanitizer builds watch the memory and the locks).
TEST_F(CommandOutcomeTest, ACancelRacingTheDevicesEndIsSafe) {
  const std::string id = Connect();
  std::atomic<bool> stop{false};
  std::atomic<int> reached{0};
  std::thread canceller([&] {
    while (!stop) reached += m_manager->CancelTransaction(id.c_str());
  });
  // Let the canceller reach the running device at least once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (reached == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  EXPECT_GT(reached, 0);
  EXPECT_EQ(m_manager->DisConnect(id.c_str()), 1);
  EXPECT_EQ(m_manager->CancelTransaction(id.c_str()), 0);
  stop = true;
  canceller.join();
}

}  // namespace
}  // namespace lumacord::test
