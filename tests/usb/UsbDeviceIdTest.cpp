// Device IDs of USB cameras and the still-image interface in a descriptor.
#include <gtest/gtest.h>

#include <libusb.h>

#include <set>
#include <string>
#include <vector>

#include "transport/usb/StillImageInterface.h"
#include "transport/usb/UsbDeviceId.h"

namespace lumacord::transport::usb {
namespace {

TEST(UsbDeviceId, SerialNumberOrPortPath) {
  struct Case {
    std::string serial;
    std::string port;
    std::string id;
  };
  const std::vector<Case> cases = {
      {"A1B2-c3.d_4", "1-4", "usb:1209:0007:A1B2-c3.d_4"},
      {"  SN 42\t", "1-4", "usb:1209:0007:SN%2042"},  // blanks around it are not part of it
      {"a:b/c%", "1-4", "usb:1209:0007:a%3ab%2fc%25"},
      {"\xC3\xA9t\xC3\xA9", "1-4", "usb:1209:0007:%c3%a9t%c3%a9"},
      {"", "1-4.2", "usb:1209:0007@1-4.2"},
      {" \t ", "2-1", "usb:1209:0007@2-1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.id, MakeUsbDeviceId(0x1209, 0x0007, c.serial, c.port)) << "serial '" << c.serial << "'";
  }
  EXPECT_EQ("usb:ffff:0a0b:X", MakeUsbDeviceId(0xFFFF, 0x0A0B, "X", "1-1"));
}

TEST(UsbDeviceId, LongSerialNumbersStayWithinTheLimitAndApart) {
  std::set<std::string> ids;
  for (char last : {'a', 'b'}) {
    for (const std::string& body : {std::string(300, 'S'), std::string(120, '/')}) {
      const std::string id = MakeUsbDeviceId(0x1209, 0x0007, body + last, "1-1");
      EXPECT_LE(id.size(), kMaxDeviceIdBytes) << id;
      // Never a %XX cut in two.
      const size_t percent = id.rfind('%');
      if (percent != std::string::npos) {
        EXPECT_LT(percent + 2, id.find('~')) << id;
      }
      ids.insert(id);
    }
  }
  EXPECT_EQ(4u, ids.size());
}

TEST(UsbDeviceId, PortPaths) {
  EXPECT_EQ("1-4", UsbPortPath(1, {4}));
  EXPECT_EQ("3-1.2.7", UsbPortPath(3, {1, 2, 7}));
  EXPECT_EQ("2-0", UsbPortPath(2, {}));
}

// A configuration with the given interface settings, each with endpoints
// given as (address, attributes, wMaxPacketSize).
struct Endpoint {
  uint8_t address;
  uint8_t attributes;
  uint16_t packetSize;
};
struct Setting {
  uint8_t number;
  uint8_t alternate;
  uint8_t cls, subclass, protocol;
  std::vector<Endpoint> endpoints;
};

class Configuration {
 public:
  explicit Configuration(std::vector<Setting> settings) : settings_(std::move(settings)) {
    for (const Setting& s : settings_) {
      std::vector<libusb_endpoint_descriptor> eps;
      for (const Endpoint& e : s.endpoints) {
        libusb_endpoint_descriptor d{};
        d.bEndpointAddress = e.address;
        d.bmAttributes = e.attributes;
        d.wMaxPacketSize = e.packetSize;
        eps.push_back(d);
      }
      endpoints_.push_back(std::move(eps));
    }
    for (size_t i = 0; i < settings_.size(); ++i) {
      libusb_interface_descriptor d{};
      d.bInterfaceNumber = settings_[i].number;
      d.bAlternateSetting = settings_[i].alternate;
      d.bInterfaceClass = settings_[i].cls;
      d.bInterfaceSubClass = settings_[i].subclass;
      d.bInterfaceProtocol = settings_[i].protocol;
      d.bNumEndpoints = static_cast<uint8_t>(endpoints_[i].size());
      d.endpoint = endpoints_[i].data();
      descriptors_.push_back(d);
    }
    // One interface per setting (alternate settings each stand alone here).
    for (auto& d : descriptors_) interfaces_.push_back({&d, 1});
    config_.bConfigurationValue = 1;
    config_.bNumInterfaces = static_cast<uint8_t>(interfaces_.size());
    config_.interface = interfaces_.data();
  }
  const libusb_config_descriptor& Get() const { return config_; }

 private:
  std::vector<Setting> settings_;
  std::vector<std::vector<libusb_endpoint_descriptor>> endpoints_;
  std::vector<libusb_interface_descriptor> descriptors_;
  std::vector<libusb_interface> interfaces_;
  libusb_config_descriptor config_{};
};

const std::vector<Endpoint> kCameraEndpoints = {{0x81, 2, 512}, {0x02, 2, 512}, {0x83, 3, 0x1808}};

TEST(StillImageInterface, FindsTheInterfaceAndItsThreeEndpoints) {
  Configuration config({{0, 0, 8, 6, 80, {{0x81, 2, 512}, {0x02, 2, 512}}},  // mass storage first
                        {1, 0, 6, 1, 1, kCameraEndpoints}});
  std::optional<StillImageInterface> found = FindStillImageInterface(config.Get());
  ASSERT_TRUE(found);
  EXPECT_EQ(1, found->configurationValue);
  EXPECT_EQ(1, found->interfaceNumber);
  EXPECT_EQ(0x81, found->bulkIn);
  EXPECT_EQ(0x02, found->bulkOut);
  EXPECT_EQ(0x83, found->interruptIn);
  EXPECT_EQ(512, found->bulkInPacketSize);
  EXPECT_EQ(512, found->bulkOutPacketSize);
  EXPECT_EQ(8, found->interruptPacketSize) << "the transactions-per-microframe bits are no part of the size";
}

TEST(StillImageInterface, WhatIsNoCamera) {
  struct Case {
    const char* what;
    Setting setting;
  };
  const std::vector<Case> cases = {
      {"another class", {0, 0, 8, 6, 80, kCameraEndpoints}},
      {"another subclass", {0, 0, 6, 2, 1, kCameraEndpoints}},
      {"another protocol", {0, 0, 6, 1, 2, kCameraEndpoints}},
      {"no bulk-out", {0, 0, 6, 1, 1, {{0x81, 2, 512}, {0x83, 3, 8}}}},
      {"no bulk-in", {0, 0, 6, 1, 1, {{0x02, 2, 512}, {0x83, 3, 8}}}},
      {"a bulk endpoint of no size", {0, 0, 6, 1, 1, {{0x81, 2, 0}, {0x02, 2, 512}}}},
  };
  for (const Case& c : cases) {
    Configuration config({c.setting});
    EXPECT_FALSE(FindStillImageInterface(config.Get())) << c.what;
  }
}

TEST(StillImageInterface, NoInterruptEndpointAndAnAlternateSetting) {
  Configuration config({{2, 1, 6, 1, 1, {{0x02, 2, 64}, {0x85, 2, 64}}}});
  std::optional<StillImageInterface> found = FindStillImageInterface(config.Get());
  ASSERT_TRUE(found);
  EXPECT_EQ(2, found->interfaceNumber);
  EXPECT_EQ(1, found->alternateSetting);
  EXPECT_EQ(0x85, found->bulkIn);
  EXPECT_EQ(0, found->interruptIn);
}

}  // namespace
}  // namespace lumacord::transport::usb
