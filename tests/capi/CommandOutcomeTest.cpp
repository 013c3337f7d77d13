// Why a command failed, and ending a command, through the C interface.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "CApiFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

void CollectId(void* context, const char*, const char* id) {
  static_cast<std::vector<std::string>*>(context)->push_back(id);
}

class CommandOutcomeTest : public CApiTest {
 protected:
  void SetUp() override {
    CApiTest::SetUp();
    m_manager = lumacord_manager_create();
    ASSERT_NE(m_manager, nullptr);
    ASSERT_EQ(lumacord_initialize(m_manager, nullptr), 1);
  }
  void TearDown() override {
    lumacord_terminate(m_manager);
    lumacord_manager_destroy(m_manager);
    CApiTest::TearDown();
  }
  // Connects the cameras plugged in and returns the one camera's ID.
  std::string ConnectOne() {
    EXPECT_EQ(lumacord_connect(m_manager, 30000), 0);
    std::vector<std::string> ids;
    lumacord_get_device_names(m_manager, &CollectId, &ids);
    EXPECT_EQ(ids.size(), 1u);
    return ids.empty() ? std::string() : ids[0];
  }

  lumacord_manager* m_manager = nullptr;
};

TEST_F(CommandOutcomeTest, TheCamerasAnswerStandsBesideTheErrorCode) {
  auto camera = Plug("VARKO W 8");
  camera->SetWirelessPassword("right");
  const std::string id = ConnectOne();
  EXPECT_EQ(lumacord_ws_authenticate(m_manager, id.c_str(), "wrong"), 0);
  uint32_t errorCode = 0;
  uint16_t responseCode = 0;
  int systemError = -1;
  int failure = -1;
  ASSERT_EQ(lumacord_get_last_error_detail(m_manager, id.c_str(), &errorCode, &responseCode, &systemError, &failure),
            1);
  EXPECT_EQ(errorCode, 0x1F09Fu);
  EXPECT_EQ(failure, LUMACORD_FAILURE_RESPONSE);
  EXPECT_EQ(responseCode, 0x200F);
  EXPECT_EQ(systemError, 0);

  // Nothing for a camera that is not there, or without a manager.
  errorCode = 7;
  EXPECT_EQ(lumacord_get_last_error_detail(m_manager, "sim:port9", &errorCode, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lumacord_get_last_error_detail(nullptr, id.c_str(), &errorCode, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(errorCode, 7u);
}

// A thread that watches for a signal ends the command the host thread waits
// in: starting live view on a camera that stays busy.
TEST_F(CommandOutcomeTest, ACancelFromAnotherThreadEndsTheCommandTheHostWaitsIn) {
  auto camera = Plug("VARKO P5313");
  const std::string id = ConnectOne();
  camera->ForceResponse(ptp::PTP_OC_DEVICE_READY, ptp::rc::DeviceBusy, sim::Repeat::Always);
  camera->StallNext(ptp::PTP_OC_DEVICE_READY);
  int cancelled = -1;
  std::thread signals([&] {
    if (!camera->WaitStalled(std::chrono::seconds(60))) return;
    cancelled = lumacord_cancel_transaction(m_manager, id.c_str());
    camera->ReleaseStall();
  });
  EXPECT_EQ(lumacord_live_view(m_manager, id.c_str(), 1), 0);
  signals.join();
  EXPECT_EQ(cancelled, 1);
  uint32_t errorCode = 0;
  int failure = -1;
  ASSERT_EQ(lumacord_get_last_error_detail(m_manager, id.c_str(), &errorCode, nullptr, nullptr, &failure), 1);
  EXPECT_EQ(errorCode, 0x10002u);
  EXPECT_EQ(failure, LUMACORD_FAILURE_CANCELLED);
  // Live view is stopped on the camera by the next call, which runs.
  camera->ClearFaults();
  EXPECT_EQ(lumacord_live_view(m_manager, id.c_str(), 0), 1);
  EXPECT_FALSE(camera->LiveViewRunning());
  EXPECT_EQ(lumacord_cancel_transaction(m_manager, "sim:port9"), 0);
  EXPECT_EQ(lumacord_cancel_transaction(nullptr, id.c_str()), 0);
}

}  // namespace
}  // namespace lumacord::test
