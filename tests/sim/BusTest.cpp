/*
 * Checks how the simulated bus gives out device IDs by port and tells listeners of plugging and
 * unplugging. The first test takes one bus through plugging, refusals, unplugging and replugging,
 * with a listener recording the calls so that the whole history is compared near the end. The
 * second turns IDs back into port numbers.
 */
#include <gtest/gtest.h>

#include "sim/Bus.h"
#include "sim/Camera.h"

namespace lumacord::sim {
namespace {

TEST(SimBus, DeviceIdsAreStablePerPortAndListedInPortOrder) {
  Bus bus;
  auto a = Camera::Create("VARKO P3"), b = Camera::Create("BRISKEL A"), c = Camera::Create("VARKO W 8");
  std::vector<std::pair<std::string, bool>> heard;
  bus.AddListener([&](const std::string& id, bool plugged) { heard.emplace_back(id, plugged); });
  EXPECT_EQ(bus.Plug(a, 3), "sim:port3");
  // Without a port number a camera gets the lowest free one. Port 3 is already taken, so these two
  // get 1 and 2.
  EXPECT_EQ(bus.Plug(b), "sim:port1");
  EXPECT_EQ(bus.Plug(c), "sim:port2");
  EXPECT_EQ(bus.Plug(c), "") << "already plugged in";
  EXPECT_EQ(bus.Plug(Camera::Create("X"), 3), "") << "port taken";
  EXPECT_EQ(bus.Plug(Camera::Create("X"), 0), "");
  EXPECT_EQ(bus.DeviceIds(), (std::vector<std::string>{"sim:port1", "sim:port2", "sim:port3"}));
  EXPECT_EQ(bus.Find("sim:port3"), a);
  EXPECT_EQ(bus.DeviceIdOf(*b), "sim:port1");
  EXPECT_TRUE(bus.Unplug("sim:port1"));
  EXPECT_FALSE(bus.Unplug("sim:port1"));
  EXPECT_TRUE(b->Removed());
  EXPECT_EQ(bus.Plug(b, 1), "sim:port1") << "same port, same ID";
  EXPECT_FALSE(b->Removed());
  // Five successful calls give five entries: the refused plugs and the second unplug told the
  // listener nothing.
  EXPECT_EQ(heard, (std::vector<std::pair<std::string, bool>>{{"sim:port3", true},
                                                               {"sim:port1", true},
                                                               {"sim:port2", true},
                                                               {"sim:port1", false},
                                                               {"sim:port1", true}}));
  bus.UnplugAll();
  EXPECT_TRUE(bus.DeviceIds().empty());
}

TEST(SimBus, OnlyWellFormedIdsNameAPort) {
  EXPECT_EQ(Bus::PortOf("sim:port12"), 12);
  for (const char* bad : {"sim:port", "sim:port0", "sim:port01", "sim:portx", "usb:port1", "sim:port1 "}) {
    EXPECT_EQ(Bus::PortOf(bad), -1) << bad;
  }
}

}  // namespace
}  // namespace lumacord::sim
