// The protocol trace through the manager: a line per transaction with the
// camera's answer or its absence, sizes and never data, and nothing once it
// is off.
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "CommandFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

struct Lines {
  std::mutex lock;
  std::vector<std::string> all;
  static void Add(const char* deviceId, const char* line, void* context) {
    auto* lines = static_cast<Lines*>(context);
    std::lock_guard<std::mutex> guard(lines->lock);
    lines->all.push_back(std::string(deviceId) + ": " + line);
  }
  std::string Joined() {
    std::lock_guard<std::mutex> guard(lock);
    std::string text;
    for (const std::string& line : all) text += line + "\n";
    all.clear();
    return text;
  }
};

class ProtocolTraceTest : public CommandTest {
 protected:
  void TearDown() override {
    CameraManager::SetProtocolTrace(nullptr, nullptr);
    CommandTest::TearDown();
  }
};

TEST_F(ProtocolTraceTest, EachTransactionIsALineWithItsAnswerAndSizeButNoData) {
  const std::string id = Connect("VARKO W 8");
  auto camera = Camera(id);
  camera->SetWirelessPassword("s3cret-word");
  Lines lines;
  CameraManager::SetProtocolTrace(&Lines::Add, &lines);

  char password[] = "s3cret-word";
  EXPECT_EQ(m_manager->WsAuthenticate(id.c_str(), password), 1);
  camera->ForceResponse(ptp::PTP_OC_CAPTURE_IN_MEDIA, ptp::rc::DeviceBusy);
  EXPECT_EQ(m_manager->TakePicture(id.c_str()), 0);
  camera->FailTransport(ptp::oc::GetDevicePropValue);
  BYTE level = 0, external = 0;
  EXPECT_EQ(m_manager->GetBatteryStatus(id.c_str(), &level, &external), 0);
  std::string text = lines.Joined();
  EXPECT_THAT(text, HasSubstr(id + ": WsAuthenticate (0x90E8) [] -> OK (0x2001), "));
  EXPECT_THAT(text, HasSubstr(" bytes out, "));
  EXPECT_THAT(text, HasSubstr(id + ": CaptureInMedia (0x"));
  EXPECT_THAT(text, HasSubstr("] -> DeviceBusy (0x2019), "));
  EXPECT_THAT(text, HasSubstr(id + ": GetDevicePropValue (0x1015) [0x5001] -> no answer, 0 bytes in, "));
  EXPECT_THAT(text, Not(HasSubstr("s3cret")));

  CameraManager::SetProtocolTrace(nullptr, nullptr);
  EXPECT_EQ(m_manager->GetBatteryStatus(id.c_str(), &level, &external), 1);
  EXPECT_EQ(lines.Joined(), "");
}

}  // namespace
}  // namespace lumacord::test
