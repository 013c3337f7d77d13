/*
 * Reads and writes properties of a simulated camera, then builds cameras from model strings and
 * checks what each one offers. A test sends PTP operations through SimCamera, which has already
 * opened a session, and compares the response code and bytes with a table row or with the camera's
 * own accessors. The tables that vary the write or the model build a new camera for each row, so
 * one row's state cannot reach the next.
 */
#include <gtest/gtest.h>

#include "SimFixture.h"

namespace lumacord::sim {
namespace {

using testing::SimCamera;
namespace rc = ptp::rc;
namespace oc = ptp::oc;

// Low byte first, the order in which these tests exchange integers with the camera: Le(800, 2)
// gives 0x20, 0x03. The width must not exceed 8, since a shift by 64 bits or more is undefined.
std::vector<uint8_t> Le(uint64_t value, size_t width) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < width; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return bytes;
}

TEST(SimProperties, ValuesHaveTheWidthOfTheirType) {
  // This model answers both PTP_DPC_ISO_SENSITIVITY and PTP_DPC_ACTIVE_SLOT, which some rows of
  // the model table below refuse, so one camera serves the whole list.
  SimCamera sim("VARKO P4");
  struct Case { uint16_t code; size_t width; };
  for (auto c : {Case{ptp::dpc::BatteryLevel, 1}, Case{ptp::dpc::WhiteBalance, 2}, Case{ptp::dpc::FNumber, 2},
                 Case{ptp::dpc::ExposureProgramMode, 2}, Case{ptp::dpc::ExposureIndex, 2},
                 Case{ptp::dpc::ExposureBiasCompensation, 2}, Case{ptp::PTP_DPC_ISO_SENSITIVITY, 4},
                 Case{ptp::PTP_DPC_SHUTTER_SPEED, 4}, Case{ptp::PTP_DPC_EXTERNAL_DC_IN, 1},
                 Case{ptp::PTP_DPC_RECORDING_MEDIA, 1}, Case{ptp::PTP_DPC_SLOT_INFO, 1},
                 Case{ptp::PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, 4}, Case{ptp::PTP_DPC_ACTIVE_SLOT, 1}}) {
    auto r = sim.Read(oc::GetDevicePropValue, {c.code});
    EXPECT_EQ(r.code(), rc::OK) << std::hex << c.code;
    EXPECT_EQ(r.data.size(), c.width) << std::hex << c.code;
    auto desc = sim.ReadDataset<ptp::DevicePropDesc>(oc::GetDevicePropDesc, {c.code});
    EXPECT_EQ(desc.propertyCode, c.code);
    // Encoding the description's current value at the expected width ties the two operations
    // together: they must agree on the value and byte order, not just on the size.
    EXPECT_EQ(Le(desc.current.integer, c.width), r.data);
  }
  // The numerator sits in the upper 16 bits and the denominator in the lower, so 1/125 is
  // 0x0001007D.
  EXPECT_EQ(sim.camera->PropertyValue(ptp::PTP_DPC_SHUTTER_SPEED), (1u << 16) | 125u) << "1/125 s";
}

TEST(SimProperties, HostWritesAreCheckedForAccessSizeAndRange) {
  struct Case {
    const char* what;
    uint16_t code;
    std::vector<uint8_t> data;
    uint16_t expected;
  };
  // F-numbers are in hundredths and bias in thousandths of an EV, low byte first: 0x0320 is 800
  // for f/8, 0x032A is 810, 0xFEB3 is -333 and 0xFE0C is -500. The string's leading count includes
  // the terminator, so "ABC" has count 4 followed by four 16-bit units.
  const Case cases[] = {
      {"recording media 1", ptp::PTP_DPC_RECORDING_MEDIA, {0x01}, rc::OK},
      {"recording media 2 is not offered", ptp::PTP_DPC_RECORDING_MEDIA, {0x02}, rc::InvalidDevicePropValue},
      {"two bytes for a UINT8", ptp::PTP_DPC_RECORDING_MEDIA, {0x01, 0x00}, rc::InvalidDevicePropFormat},
      {"no bytes at all", ptp::PTP_DPC_RECORDING_MEDIA, {}, rc::InvalidDevicePropFormat},
      {"f/8", ptp::dpc::FNumber, {0x20, 0x03}, rc::OK},
      {"f/8.1 is not offered", ptp::dpc::FNumber, {0x2A, 0x03}, rc::InvalidDevicePropValue},
      {"one byte for a UINT16", ptp::dpc::FNumber, {0x20}, rc::InvalidDevicePropFormat},
      {"bias -1/3 EV", ptp::dpc::ExposureBiasCompensation, {0xB3, 0xFE}, rc::OK},
      {"bias -0.5 EV", ptp::dpc::ExposureBiasCompensation, {0x0C, 0xFE}, rc::InvalidDevicePropValue},
      {"battery level is read-only", ptp::dpc::BatteryLevel, {0x10}, rc::AccessDenied},
      {"unknown property", 0xD999, {0x00}, rc::DevicePropNotSupported},
      {"comment as a PTP string", ptp::PTP_DPC_IMAGE_COMMENT, {0x04, 'A', 0, 'B', 0, 'C', 0, 0, 0}, rc::OK},
      {"comment with a trailing byte", ptp::PTP_DPC_IMAGE_COMMENT, {0x01, 0, 0, 0x55}, rc::InvalidDevicePropFormat},
      {"comment cut short", ptp::PTP_DPC_IMAGE_COMMENT, {0x04, 'A', 0}, rc::InvalidDevicePropFormat},
  };
  for (const auto& c : cases) {
    SimCamera sim;
    // Empty for the unknown property 0xD999, which has no description to compare; the check after
    // the write skips that row.
    const auto before = sim.camera->PropertyDesc(c.code);
    EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {c.code}, c.data).code(), c.expected) << c.what;
    if (c.expected != rc::OK && before) {
      EXPECT_EQ(sim.camera->PropertyDesc(c.code), before) << c.what << ": a refused write changes nothing";
    }
  }
}

TEST(SimProperties, AcceptedWritesAreReadBackAndIsoViewsStayTogether) {
  SimCamera sim("VARKO P4");
  ASSERT_EQ(sim.Write(oc::SetDevicePropValue, {ptp::PTP_DPC_IMAGE_COMMENT}, {0x04, 'A', 0, 'B', 0, 'C', 0, 0, 0}).code(),
            rc::OK);
  EXPECT_EQ(sim.camera->PropertyString(ptp::PTP_DPC_IMAGE_COMMENT), "ABC");
  EXPECT_EQ(sim.Read(oc::GetDevicePropValue, {ptp::PTP_DPC_IMAGE_COMMENT}).data,
            (std::vector<uint8_t>{0x04, 'A', 0, 'B', 0, 'C', 0, 0, 0}));
  // The speed is written through the four-byte vendor property and read through the two-byte
  // standard one, so this fails if the two hold separate values.
  ASSERT_EQ(sim.Write(oc::SetDevicePropValue, {ptp::PTP_DPC_ISO_SENSITIVITY}, Le(800, 4)).code(), rc::OK);
  EXPECT_EQ(sim.Read(oc::GetDevicePropValue, {ptp::dpc::ExposureIndex}).data, Le(800, 2));
}

TEST(SimModels, PresetsFollowTheModelClasses) {
  struct Case {
    std::string model;
    bool known, wireless, iso, activeSlot;
    int cards;
  };
  // The last row is a string without a preset of its own: known comes back false, yet the camera
  // still works, with both optional properties and two cards, and reports the string it was given.
  const Case cases[] = {
      {"VARKO P5313", true, false, false, true, 2}, {"VARKO P5113", true, false, false, true, 2},
      {"VARKO P3480", true, false, true, false, 2}, {"BRISKEL A", true, false, true, true, 1},
      {"VARKO P3", true, true, true, true, 1},      {"VARKO P4", true, true, true, true, 1},
      {"VARKO W 8", true, true, true, true, 1},     {"VARKO W 9", true, true, true, true, 1},
      {"VARKO P7", false, false, true, true, 2},
  };
  for (const auto& c : cases) {
    bool known = false;
    PresetForModel(c.model, &known);
    EXPECT_EQ(known, c.known) << c.model;
    SimCamera sim(c.model);
    EXPECT_EQ(sim.camera->ModelString(), c.model);
    EXPECT_EQ(sim.ReadDataset<ptp::DeviceInfo>(oc::GetDeviceInfo).model, c.model);
    EXPECT_EQ(sim.Read(oc::GetDevicePropValue, {ptp::PTP_DPC_ISO_SENSITIVITY}).code(),
              c.iso ? rc::OK : rc::DevicePropNotSupported)
        << c.model;
    EXPECT_EQ(sim.Read(oc::GetDevicePropValue, {ptp::dpc::ExposureIndex}).code(), rc::OK) << c.model;
    EXPECT_EQ(sim.Read(oc::GetDevicePropValue, {ptp::PTP_DPC_ACTIVE_SLOT}).code(),
              c.activeSlot ? rc::OK : rc::DevicePropNotSupported)
        << c.model;
    EXPECT_EQ(sim.ReadDataset<ptp::StorageIds>(oc::GetStorageIDs).ids.size(), static_cast<size_t>(c.cards)) << c.model;
    EXPECT_EQ(sim.Read(ptp::PTP_OC_WS_GET_RESPONDER_CFG).code(), c.wireless ? rc::OK : rc::OperationNotSupported)
        << c.model;
  }
  for (const auto& model : KnownModelStrings()) {
    bool known = false;
    PresetForModel(model, &known);
    EXPECT_TRUE(known) << model;
  }
}

// The active slot property exists here but offers just slot 1, so writing 2 is refused as a bad
// value. The slot info property is absent altogether and gets a different code.
TEST(SimModels, OneSlotModelOffersOnlyTheFirstSlot) {
  SimCamera sim("BRISKEL A");
  EXPECT_FALSE(sim.camera->InsertCard(2));
  EXPECT_EQ(sim.Read(oc::GetDevicePropValue, {ptp::PTP_DPC_SLOT_INFO}).code(), rc::DevicePropNotSupported);
  EXPECT_EQ(sim.Write(oc::SetDevicePropValue, {ptp::PTP_DPC_ACTIVE_SLOT}, {0x02}).code(), rc::InvalidDevicePropValue);
}

}  // namespace
}  // namespace lumacord::sim
