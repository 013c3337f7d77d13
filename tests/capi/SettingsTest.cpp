// The camera's settings through the C interface: the supported list, a
// description and its values, reading and setting in bytes and in text,
// the refusals' detail, the property-changed callback, and the table.
#include <string>
#include <utility>
#include <vector>

#include "CApiFixture.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

namespace dpc = ptp::dpc;

std::vector<std::pair<std::string, uint16_t>> g_changes;  // the test's thread only
void OnChanged(const char* id, uint16_t code) { g_changes.emplace_back(id, code); }

std::string Text(const lumacord_prop_desc* desc, int which, size_t index = 0) {
  char text[64] = "untouched";
  size_t length = 0;
  if (lumacord_prop_desc_text(desc, which, index, text, sizeof text, &length) != 1) return "(none)";
  EXPECT_EQ(length, std::string(text).size());
  return text;
}

class CSettingsTest : public CApiCameraTest {
 protected:
  void SetUp() override {
    CApiCameraTest::SetUp();
    g_changes.clear();
  }
  int Failure() {
    int failure = -1;
    EXPECT_EQ(lumacord_get_last_error_detail(m_manager, m_id.c_str(), nullptr, nullptr, nullptr, &failure), 1);
    return failure;
  }
};

TEST_F(CSettingsTest, ListsDescribesReadsAndSets) {
  size_t count = 0;
  uint16_t first[2] = {0, 0};
  ASSERT_EQ(lumacord_get_device_properties_supported(m_manager, m_id.c_str(), first, 2, &count), 1);
  const auto supported = m_camera->DeviceInfo().devicePropertiesSupported;
  ASSERT_EQ(count, supported.size());
  EXPECT_EQ(first[0], supported[0]);
  EXPECT_EQ(first[1], supported[1]);

  lumacord_prop_desc* desc = nullptr;
  ASSERT_EQ(lumacord_get_device_prop_desc(m_manager, m_id.c_str(), dpc::ExposureBiasCompensation, &desc), 1);
  EXPECT_EQ(lumacord_prop_desc_code(desc), dpc::ExposureBiasCompensation);
  EXPECT_EQ(lumacord_prop_desc_data_type(desc), LUMACORD_DATATYPE_INT16);
  EXPECT_EQ(lumacord_prop_desc_read_only(desc), 0);
  EXPECT_EQ(lumacord_prop_desc_form(desc), LUMACORD_FORM_ENUMERATION);
  ASSERT_EQ(lumacord_prop_desc_count(desc), 31u);
  EXPECT_EQ(Text(desc, LUMACORD_PROP_CURRENT), "0.0 EV");
  EXPECT_EQ(Text(desc, LUMACORD_PROP_ENUMERATED, 0), "-5.0 EV");
  EXPECT_EQ(Text(desc, LUMACORD_PROP_ENUMERATED, 17), "+0.7 EV");
  EXPECT_EQ(Text(desc, LUMACORD_PROP_ENUMERATED, 31), "(none)");
  EXPECT_EQ(Text(desc, LUMACORD_PROP_MINIMUM), "(none)") << "not a range";
  uint8_t bytes[2] = {0x55, 0x55};
  size_t length = 0;
  ASSERT_EQ(lumacord_prop_desc_value(desc, LUMACORD_PROP_ENUMERATED, 14, bytes, 1, &length), 1);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(bytes[0], 0x55) << "a buffer too small stays untouched";
  ASSERT_EQ(lumacord_prop_desc_value(desc, LUMACORD_PROP_ENUMERATED, 14, bytes, sizeof bytes, &length), 1);
  EXPECT_EQ(bytes[0], 0xB3);
  EXPECT_EQ(bytes[1], 0xFE) << "-1/3 EV";
  EXPECT_EQ(lumacord_prop_desc_allows(desc, LUMACORD_DATATYPE_INT16, bytes, 2), 1);
  const uint8_t half[2] = {0x0C, 0xFE};  // -0.5 EV
  EXPECT_EQ(lumacord_prop_desc_allows(desc, LUMACORD_DATATYPE_INT16, half, 2), 0);
  EXPECT_EQ(lumacord_prop_desc_allows(desc, LUMACORD_DATATYPE_UINT16, bytes, 2), 0);

  // Text read against the description, set as bytes.
  uint8_t parsed[8];
  ASSERT_EQ(lumacord_parse_prop_value(dpc::ExposureBiasCompensation, LUMACORD_DATATYPE_INT16, "+0.7", desc, parsed,
                                      sizeof parsed, &length),
            1);
  ASSERT_EQ(length, 2u);
  ASSERT_EQ(lumacord_set_device_prop_value(m_manager, m_id.c_str(), dpc::ExposureBiasCompensation,
                                           LUMACORD_DATATYPE_INT16, parsed, length),
            1);
  EXPECT_EQ(m_camera->PropertyValue(dpc::ExposureBiasCompensation), 667u);
  lumacord_prop_desc_free(desc);

  ASSERT_EQ(lumacord_set_device_prop_text(m_manager, m_id.c_str(), dpc::WhiteBalance, "daylight"), 1);
  uint16_t type = 0;
  uint8_t value[8] = {};
  ASSERT_EQ(lumacord_get_device_prop_value(m_manager, m_id.c_str(), dpc::WhiteBalance, &type, value, sizeof value,
                                           &length),
            1);
  EXPECT_EQ(type, LUMACORD_DATATYPE_UINT16);
  int64_t number = 0;
  ASSERT_EQ(lumacord_prop_value_to_integer(type, value, length, &number), 1);
  EXPECT_EQ(number, 4);
  char text[32];
  ASSERT_EQ(lumacord_format_prop_value(dpc::WhiteBalance, type, value, length, text, sizeof text, &length), 1);
  EXPECT_STREQ(text, "daylight");
  ASSERT_EQ(lumacord_format_raw_prop_value(type, value, 2, text, sizeof text, nullptr), 1);
  EXPECT_STREQ(text, "4");

  // A description of a range, read-only.
  ASSERT_EQ(lumacord_get_device_prop_desc(m_manager, m_id.c_str(), dpc::BatteryLevel, &desc), 1);
  EXPECT_EQ(lumacord_prop_desc_read_only(desc), 1);
  EXPECT_EQ(lumacord_prop_desc_form(desc), LUMACORD_FORM_RANGE);
  EXPECT_EQ(Text(desc, LUMACORD_PROP_MAXIMUM), "100%");
  EXPECT_EQ(Text(desc, LUMACORD_PROP_STEP), "1%");
  EXPECT_EQ(lumacord_prop_desc_count(desc), 0u);
  lumacord_prop_desc_free(desc);
}

TEST_F(CSettingsTest, RefusalsAreToldApart) {
  EXPECT_EQ(lumacord_set_device_prop_text(m_manager, m_id.c_str(), dpc::BatteryLevel, "50"), 0);
  EXPECT_EQ(Failure(), LUMACORD_FAILURE_READ_ONLY);
  EXPECT_EQ(lumacord_set_device_prop_text(m_manager, m_id.c_str(), dpc::ExposureIndex, "ISO 123"), 0);
  EXPECT_EQ(Failure(), LUMACORD_FAILURE_VALUE_REFUSED);
  const uint8_t wide[4] = {0x20, 0x03, 0x00, 0x00};
  EXPECT_EQ(lumacord_set_device_prop_value(m_manager, m_id.c_str(), dpc::FNumber, LUMACORD_DATATYPE_UINT32, wide, 4),
            0);
  EXPECT_EQ(Failure(), LUMACORD_FAILURE_VALUE_REFUSED);
  m_camera->RefusePropertySet(dpc::FNumber, ptp::rc::DeviceBusy);
  EXPECT_EQ(lumacord_set_device_prop_text(m_manager, m_id.c_str(), dpc::FNumber, "f/8"), 0);
  uint32_t error = 0;
  uint16_t response = 0;
  int failure = -1;
  ASSERT_EQ(lumacord_get_last_error_detail(m_manager, m_id.c_str(), &error, &response, nullptr, &failure), 1);
  EXPECT_EQ(error, 0x11015u);
  EXPECT_EQ(failure, LUMACORD_FAILURE_RESPONSE);
  EXPECT_EQ(response, 0x2019);

  lumacord_prop_desc* desc = reinterpret_cast<lumacord_prop_desc*>(0x1);
  EXPECT_EQ(lumacord_get_device_prop_desc(m_manager, m_id.c_str(), 0xD999, &desc), 0);
  EXPECT_EQ(desc, reinterpret_cast<lumacord_prop_desc*>(0x1)) << "untouched on failure";
  EXPECT_EQ(lumacord_get_device_prop_desc(nullptr, m_id.c_str(), dpc::FNumber, &desc), 0);
  EXPECT_EQ(lumacord_get_device_properties_supported(m_manager, "sim:port9", nullptr, 0, nullptr), 0);
  EXPECT_EQ(lumacord_set_device_prop_text(m_manager, m_id.c_str(), dpc::FNumber, nullptr), 0);
  EXPECT_EQ(lumacord_prop_desc_code(nullptr), 0);
  EXPECT_EQ(lumacord_prop_desc_read_only(nullptr), 1);
  EXPECT_EQ(lumacord_prop_desc_value(nullptr, LUMACORD_PROP_CURRENT, 0, nullptr, 0, nullptr), 0);
  lumacord_prop_desc_free(nullptr);
}

TEST_F(CSettingsTest, TheCallbackFollowsTheCamerasDials) {
  lumacord_set_prop_changed_callback(m_manager, &OnChanged);
  ASSERT_TRUE(m_camera->TurnDial(dpc::ExposureIndex, 3));
  ASSERT_TRUE(PumpUntil([] { return !g_changes.empty(); }));
  EXPECT_EQ(g_changes.front(), std::make_pair(m_id, static_cast<uint16_t>(dpc::ExposureIndex)));
  char text[32];
  uint16_t type = 0;
  uint8_t value[4];
  size_t length = 0;
  ASSERT_EQ(lumacord_get_device_prop_value(m_manager, m_id.c_str(), dpc::ExposureIndex, &type, value, 4, &length), 1);
  ASSERT_EQ(lumacord_format_prop_value(dpc::ExposureIndex, type, value, length, text, sizeof text, nullptr), 1);
  EXPECT_STREQ(text, "ISO 400");
}

TEST_F(CSettingsTest, TheTableNamesLabelsAndTexts) {
  const size_t count = lumacord_prop_info_count();
  ASSERT_GT(count, 30u);
  uint16_t code = 0, type = 0;
  const char* name = nullptr;
  const char* label = nullptr;
  ASSERT_EQ(lumacord_prop_info_at(0, &code, &name, &label, &type), 1);
  EXPECT_EQ(code, dpc::BatteryLevel);
  EXPECT_STREQ(name, "BatteryLevel");
  EXPECT_STREQ(label, "Battery level");
  EXPECT_EQ(type, LUMACORD_DATATYPE_UINT8);
  EXPECT_EQ(lumacord_prop_info_at(count, &code, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(lumacord_prop_info(ptp::PTP_DPC_SHUTTER_SPEED, &name, &label, nullptr), 1);
  EXPECT_STREQ(name, "ShutterSpeed");
  EXPECT_EQ(lumacord_prop_info(0xD999, &name, nullptr, nullptr), 0);
  ASSERT_EQ(lumacord_find_prop_code("iso", &code), 1);
  EXPECT_EQ(code, dpc::ExposureIndex);
  EXPECT_EQ(lumacord_find_prop_code("nothing", &code), 0);
  EXPECT_EQ(lumacord_find_prop_code(nullptr, &code), 0);

  uint8_t bytes[16];
  size_t length = 0;
  ASSERT_EQ(lumacord_parse_prop_value(ptp::PTP_DPC_SHUTTER_SPEED, LUMACORD_DATATYPE_UINT32, "1/250", nullptr, bytes,
                                      sizeof bytes, &length),
            1);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(bytes[0], 250);
  EXPECT_EQ(bytes[2], 1);
  EXPECT_EQ(lumacord_parse_prop_value(dpc::FNumber, LUMACORD_DATATYPE_UINT16, "1/250", nullptr, bytes, 16, &length), 0);
  ASSERT_EQ(lumacord_parse_raw_prop_value(LUMACORD_DATATYPE_STR, "Hi", bytes, sizeof bytes, &length), 1);
  EXPECT_EQ(length, 7u);  // count byte, H, i, terminator in UTF-16
  ASSERT_EQ(lumacord_prop_value_from_integer(LUMACORD_DATATYPE_INT8, -2, bytes, sizeof bytes, &length), 1);
  EXPECT_EQ(length, 1u);
  EXPECT_EQ(bytes[0], 0xFE);
  EXPECT_EQ(lumacord_prop_value_from_integer(LUMACORD_DATATYPE_INT8, 200, bytes, sizeof bytes, &length), 0);
  int64_t number = 0;
  EXPECT_EQ(lumacord_prop_value_to_integer(LUMACORD_DATATYPE_INT8, bytes, 1, &number), 1);
  EXPECT_EQ(number, -2);
  EXPECT_EQ(lumacord_prop_value_to_integer(LUMACORD_DATATYPE_INT16, bytes, 1, &number), 0) << "one byte for an INT16";
  char text[4] = "xyz";
  EXPECT_EQ(lumacord_format_prop_value(dpc::FNumber, LUMACORD_DATATYPE_UINT16, bytes, 1, text, sizeof text, &length), 0);
  EXPECT_STREQ(text, "xyz");
}

}  // namespace
}  // namespace lumacord::test
