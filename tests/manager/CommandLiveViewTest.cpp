// Reading the newest live-view frame through the manager.
#include <cstring>
#include <vector>

#include "CommandFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

class CommandLiveViewTest : public CommandTest {
 protected:
  // Starts live view, waits for a frame and then keeps the camera from
  // delivering more, so the newest frame stays as it is: returns it.
  std::vector<BYTE> StartAndFreeze(const std::string& id) {
    EXPECT_EQ(m_manager->LiveView(id.c_str(), 1), 1);
    std::vector<BYTE> buffer(1 << 20);
    UINT size = 0;
    EXPECT_TRUE(PumpUntil([&] {
      return m_manager->GetLiveViewImageData(id.c_str(), buffer.data(), static_cast<UINT>(buffer.size()), &size) == 1;
    }));
    Camera(id)->ForceResponse(ptp::PTP_OC_GET_LIVE_VIEW_IMAGE, 0x2002, sim::Repeat::Always);
    // A command runs between two polls: once it has completed, no poll that
    // could still deliver a frame is under way.
    BYTE level = 0;
    BYTE external = 0;
    EXPECT_EQ(m_manager->GetBatteryStatus(id.c_str(), &level, &external), 1);
    EXPECT_EQ(m_manager->GetLiveViewImageData(id.c_str(), buffer.data(), static_cast<UINT>(buffer.size()), &size), 1);
    buffer.resize(size);
    return buffer;
  }
};

TEST_F(CommandLiveViewTest, NoFrameBeforeLiveViewRuns) {
  const std::string id = Connect();
  std::vector<BYTE> buffer(1 << 20, 0xEE);
  UINT size = 17;
  EXPECT_EQ(m_manager->GetLiveViewImageData(id.c_str(), buffer.data(), static_cast<UINT>(buffer.size()), &size), 0);
  EXPECT_EQ(size, 17u);
  EXPECT_EQ(buffer, std::vector<BYTE>(1 << 20, 0xEE));
}

TEST_F(CommandLiveViewTest, ABufferOfTheFramesLengthGetsItOneByteLessNothing) {
  const std::string id = Connect();
  const std::vector<BYTE> frame = StartAndFreeze(id);
  ASSERT_GE(frame.size(), 2u);
  EXPECT_EQ(frame[0], 0xFF);
  EXPECT_EQ(frame[1], 0xD8);

  // Exactly the frame's length, with a guard byte behind it.
  std::vector<BYTE> exact(frame.size() + 1, 0xEE);
  UINT size = 0;
  EXPECT_EQ(m_manager->GetLiveViewImageData(id.c_str(), exact.data(), static_cast<UINT>(frame.size()), &size), 1);
  EXPECT_EQ(size, frame.size());
  EXPECT_TRUE(std::equal(frame.begin(), frame.end(), exact.begin()));
  EXPECT_EQ(exact.back(), 0xEE);

  std::vector<BYTE> small(frame.size(), 0xEE);
  size = 12345;
  EXPECT_EQ(m_manager->GetLiveViewImageData(id.c_str(), small.data(), static_cast<UINT>(frame.size() - 1), &size), 0);
  EXPECT_EQ(size, 12345u);
  EXPECT_EQ(small, std::vector<BYTE>(frame.size(), 0xEE));

  // Stopping releases the store: no frame any more.
  Camera(id)->ClearFaults();
  EXPECT_EQ(m_manager->LiveView(id.c_str(), 0), 1);
  EXPECT_EQ(m_manager->GetLiveViewImageData(id.c_str(), exact.data(), static_cast<UINT>(exact.size()), &size), 0);
}

TEST_F(CommandLiveViewTest, LiveViewLeavesTheRecordingMediumAsTheUserChoseIt) {
  struct Case {
    const char* name;
    int medium;
    bool startFails;
  };
  const Case cases[] = {{"camera memory, stopped", 1, false},
                        {"memory card, stopped", 0, false},
                        {"memory card, the start refused", 0, true}};
  const std::string id = Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(m_manager->SetRecordingMedia(id.c_str(), c.medium), 1);
    if (c.startFails) {
      Camera(id)->ForceResponse(ptp::PTP_OC_START_LIVE_VIEW, ptp::rc::GeneralError);
      EXPECT_EQ(m_manager->LiveView(id.c_str(), 1), 0);
      Camera(id)->ClearFaults();
    } else {
      ASSERT_EQ(m_manager->LiveView(id.c_str(), 1), 1);
      EXPECT_EQ(Camera(id)->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), 1u);
      ASSERT_EQ(m_manager->LiveView(id.c_str(), 0), 1);
    }
    EXPECT_EQ(Camera(id)->PropertyValue(ptp::PTP_DPC_RECORDING_MEDIA), static_cast<uint64_t>(c.medium));
  }
}

}  // namespace
}  // namespace lumacord::test
