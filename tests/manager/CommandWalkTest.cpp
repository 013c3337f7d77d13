// The walks derived classes build on: posting to every device or to a list
// with pauses between devices, waiting for all of them, and notifying the
// host window.
#include <algorithm>
#include <string>

#include "CommandFixture.h"
#include "lumacord/platform/Window.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

// A pause no part of the library takes by itself.
constexpr DWORD kPause = 7;

class CommandWalkTest : public CommandTest {
 protected:
  // Whether the camera has answered a command that reads its battery.
  bool AskedForBattery(const std::string& id) {
    for (const auto& entry : Camera(id)->Trace()) {
      if (entry.code == ptp::oc::GetDevicePropValue && entry.params == std::vector<uint32_t>{ptp::dpc::BatteryLevel}) {
        return true;
      }
    }
    return false;
  }
  void ClearTraces(std::initializer_list<std::string> ids) {
    for (const auto& id : ids) Camera(id)->ClearTrace();
  }
};

TEST_F(CommandWalkTest, PostingToEveryDevicePausesBetweenDevicesOnly) {
  const std::string a = Connect();
  const std::string b = Connect("VARKO W 9");
  const std::string c = Connect("VARKO P4");
  const struct {
    DWORD pause;
    size_t pauses;
  } cases[] = {{kPause, 2}, {0, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.pause);
    ClearTraces({a, b, c});
    ClearSleeps();
    Manager().ResetEventForAllDevice();
    Manager().PostAllDeviceMessage(CMD_GET_BATTERY_STATUS, 0, k.pause);
    EXPECT_EQ(SleepsOf(kPause), k.pauses);
    EXPECT_EQ(Manager().WaitForAllDevice(30000), 1);
    EXPECT_TRUE(AskedForBattery(a));
    EXPECT_TRUE(AskedForBattery(b));
    EXPECT_TRUE(AskedForBattery(c));
  }
  // A device whose command fails fails the wait.
  Camera(b)->ForceResponse(ptp::oc::GetDevicePropValue, 0x2002);
  Manager().ResetEventForAllDevice();
  Manager().PostAllDeviceMessage(CMD_GET_BATTERY_STATUS, 0, 0);
  EXPECT_EQ(Manager().WaitForAllDevice(30000), 0);
}

TEST_F(CommandWalkTest, OneDeviceGetsNoPause) {
  Connect();
  ClearSleeps();
  Manager().PostAllDeviceMessage(CMD_GET_BATTERY_STATUS, 0, kPause);
  EXPECT_EQ(SleepsOf(kPause), 0u);
  EXPECT_EQ(Manager().WaitForAllDevice(30000), 1);
}

// Null entries are skipped without counting down, so a list ending in one
// pauses after its last device.
TEST_F(CommandWalkTest, PostingToAListSkipsNullEntries) {
  const std::string a = Connect();
  const std::string b = Connect("VARKO W 9");
  const std::string untouched = Connect("VARKO P4");
  const struct {
    const char* name;
    std::vector<std::string> entries;  // "" for a null entry
    size_t pauses;
  } cases[] = {
      {"two devices", {a, b}, 1},
      {"a null between", {a, "", b}, 2},
      {"a null at the end", {a, b, ""}, 2},
      {"a null first", {"", a}, 1},
      {"only nulls", {"", ""}, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ClearTraces({a, b, untouched});
    ClearSleeps();
    CObList list;
    for (const auto& entry : k.entries) list.AddTail(entry.empty() ? nullptr : Device(entry));
    Manager().ResetEventForAllDevice();
    Manager().PostSelectedDeviceCommandMessage(list, CMD_GET_BATTERY_STATUS, 0, kPause);
    EXPECT_EQ(SleepsOf(kPause), k.pauses);
    // The wait is for the listed devices' posts; the others' events are set
    // here, as a command of their own would.
    auto listed = [&](const std::string& id) {
      return std::find(k.entries.begin(), k.entries.end(), id) != k.entries.end();
    };
    for (const std::string& id : {a, b, untouched}) {
      if (!listed(id)) Device(id)->SetCompleteEvent();
    }
    EXPECT_EQ(Manager().WaitForAllDevice(30000), 1);
    for (const std::string& id : {a, b, untouched}) EXPECT_EQ(AskedForBattery(id), listed(id)) << id;
  }
}

TEST_F(CommandWalkTest, EventMessageGoesToTheHostWindowWhileItExists) {
  EXPECT_EQ(Manager().PostEventMessage(NOTIFY_IMAGE_ADDED, 5), 1);
  Drain();
  EXPECT_EQ(HostNotices(NOTIFY_IMAGE_ADDED, 5), 1u);

  HostWindow gone;
  m_manager->m_hHostWnd = gone.GetSafeHwnd();
  gone.DestroyWindow();
  EXPECT_EQ(Manager().PostEventMessage(NOTIFY_IMAGE_ADDED, 6), 0);
  m_manager->m_hHostWnd = nullptr;
  EXPECT_EQ(Manager().PostEventMessage(NOTIFY_IMAGE_ADDED, 7), 0);
  Drain();
  EXPECT_EQ(HostNotices(NOTIFY_IMAGE_ADDED, 6) + HostNotices(NOTIFY_IMAGE_ADDED, 7), 0u);
}

}  // namespace
}  // namespace lumacord::test
