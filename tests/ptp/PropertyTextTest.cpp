// The property table and values as text: names and aliases, each style
// written and read as photographers write it, the raw forms of every data
// type, and the enumerated value a text means.
#include <gtest/gtest.h>

#include <set>

#include "transport/ptp/PropertyTable.h"
#include "transport/ptp/PropertyText.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::ptp {
namespace {

constexpr uint32_t Shutter(uint32_t num, uint32_t den) { return num << 16 | den; }

TEST(PropertyTable, CoversTheStandardAndTheVendorPropertiesOnceEach) {
  std::set<uint16_t> codes;
  for (const PropertyInfo& info : PropertyTable()) {
    EXPECT_TRUE(codes.insert(info.code).second) << std::hex << info.code;
    EXPECT_NE(*info.name, '\0');
    EXPECT_NE(*info.label, '\0');
    EXPECT_TRUE(dt::IsKnown(info.dataType)) << info.name;
    EXPECT_EQ(info.vendor, info.code >= 0xD000) << info.name;
    EXPECT_EQ(FindProperty(info.code), &info);
    for (const NamedValue& named : info.names) EXPECT_NE(*named.name, '\0') << info.name;
  }
  for (uint16_t code = 0x5001; code <= 0x501F; ++code) EXPECT_EQ(codes.count(code), 1u) << std::hex << code;
  for (uint16_t code : {PTP_DPC_IMAGE_COMMENT, PTP_DPC_ISO_SENSITIVITY, PTP_DPC_SHUTTER_SPEED, PTP_DPC_EXTERNAL_DC_IN,
                        PTP_DPC_RECORDING_MEDIA, PTP_DPC_SLOT_INFO, PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION,
                        PTP_DPC_ACTIVE_SLOT}) {
    EXPECT_EQ(codes.count(code), 1u) << std::hex << code;
  }
  EXPECT_EQ(FindProperty(0xD999), nullptr);
}

// A name or an alias stands for one property only.
TEST(PropertyTable, NamesAndAliasesNameOnePropertyEach) {
  for (const PropertyInfo& a : PropertyTable()) {
    uint16_t code = 0;
    ASSERT_TRUE(FindPropertyCode(a.name, code)) << a.name;
    EXPECT_EQ(code, a.code) << a.name;
    for (const PropertyInfo& b : PropertyTable()) {
      if (&a == &b) continue;
      EXPECT_FALSE(SameName(a.name, b.name)) << a.name << " / " << b.name;
      EXPECT_FALSE(InNameList(b.aliases, a.name)) << b.name << " has the alias " << a.name;
    }
  }
  struct Case {
    const char* name;
    uint16_t code;
  };
  for (Case c : {Case{"iso", dpc::ExposureIndex}, Case{"Exposure Index", dpc::ExposureIndex},
                 Case{"f-number", dpc::FNumber}, Case{"aperture", dpc::FNumber}, Case{"wb", dpc::WhiteBalance},
                 Case{"white_balance", dpc::WhiteBalance}, Case{"shutter", PTP_DPC_SHUTTER_SPEED},
                 Case{"exposure-time", dpc::ExposureTime}, Case{"bias", dpc::ExposureBiasCompensation},
                 Case{"exposurecompensation", dpc::ExposureBiasCompensation}, Case{"program", dpc::ExposureProgramMode},
                 Case{"0x500f", dpc::ExposureIndex}, Case{"0xD999", 0xD999}}) {
    uint16_t code = 0;
    EXPECT_TRUE(FindPropertyCode(c.name, code)) << c.name;
    EXPECT_EQ(code, c.code) << c.name;
  }
  uint16_t code = 0x1234;
  for (const char* nothing : {"", "-", "nonsense", "0x", "0x12345", "0xZZ"}) {
    EXPECT_FALSE(FindPropertyCode(nothing, code)) << nothing;
  }
  EXPECT_EQ(code, 0x1234);
}

struct TextCase {
  uint16_t code;
  uint16_t type;
  uint64_t raw;
  const char* text;
};

// How each style writes a value; reading that text against a description
// that offers the value gives the value back (without one, "+0.7 EV" is
// 700 thousandths, not the 667 a camera offers).
TEST(PropertyText, EachStyleWritesValuesAsPhotographersDoAndReadsThemBack) {
  const TextCase cases[] = {
      {dpc::BatteryLevel, dt::UInt8, 80, "80%"},
      {dpc::WhiteBalance, dt::UInt16, 2, "automatic"},
      {dpc::WhiteBalance, dt::UInt16, 4, "daylight"},
      {dpc::WhiteBalance, dt::UInt16, 0x8001, "0x8001"},
      {dpc::CompressionSetting, dt::UInt8, 2, "fine"},
      {dpc::FNumber, dt::UInt16, 560, "f/5.6"},
      {dpc::FNumber, dt::UInt16, 800, "f/8"},
      {dpc::FNumber, dt::UInt16, 1100, "f/11"},
      {dpc::FNumber, dt::UInt16, 125, "f/1.25"},
      {dpc::FocalLength, dt::UInt32, 3500, "35 mm"},
      {dpc::FocalLength, dt::UInt32, 1850, "18.5 mm"},
      {dpc::FocusDistance, dt::UInt16, 850, "850 mm"},
      {dpc::FocusDistance, dt::UInt16, 1250, "1.25 m"},
      {dpc::FocusDistance, dt::UInt16, 0xFFFF, "infinity"},
      {dpc::FocusMode, dt::UInt16, 3, "automatic macro"},
      {dpc::ExposureMeteringMode, dt::UInt16, 2, "center-weighted"},
      {dpc::FlashMode, dt::UInt16, 4, "red-eye auto"},
      {dpc::ExposureTime, dt::UInt32, 40, "1/250"},
      {dpc::ExposureTime, dt::UInt32, 31, "1/320"},
      {dpc::ExposureTime, dt::UInt32, 3, "1/3200"},
      {dpc::ExposureTime, dt::UInt32, 4000, "1/2.5"},
      {dpc::ExposureTime, dt::UInt32, 3333, "1/3"},
      {dpc::ExposureTime, dt::UInt32, 10000, "1s"},
      {dpc::ExposureTime, dt::UInt32, 13000, "1.3s"},
      {dpc::ExposureTime, dt::UInt32, 300000, "30s"},
      {dpc::ExposureProgramMode, dt::UInt16, 3, "aperture priority"},
      {dpc::ExposureIndex, dt::UInt16, 800, "ISO 800"},
      {dpc::ExposureIndex, dt::UInt16, 0xFFFF, "auto"},
      {dpc::ExposureBiasCompensation, dt::Int16, 667, "+0.7 EV"},
      {dpc::ExposureBiasCompensation, dt::Int16, 0xFEB3, "-0.3 EV"},
      {dpc::ExposureBiasCompensation, dt::Int16, 0, "0.0 EV"},
      {dpc::ExposureBiasCompensation, dt::Int16, 0x1388, "+5.0 EV"},
      {dpc::CaptureDelay, dt::UInt32, 2000, "2 s"},
      {dpc::CaptureDelay, dt::UInt32, 1500, "1.5 s"},
      {dpc::BurstInterval, dt::UInt16, 333, "333 ms"},
      {dpc::StillCaptureMode, dt::UInt16, 2, "burst"},
      {dpc::BurstNumber, dt::UInt16, 5, "5"},
      {dpc::DigitalZoom, dt::UInt8, 15, "1.5x"},
      {dpc::FocusMeteringMode, dt::UInt16, 1, "center-spot"},
      {PTP_DPC_ISO_SENSITIVITY, dt::UInt32, 25600, "ISO 25600"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(1, 250), "1/250"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(10, 25), "1/2.5"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(10, 16), "1/1.6"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(13, 10), "1.3s"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(2, 1), "2s"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, 0xFFFFFFFF, "bulb"},
      {PTP_DPC_EXTERNAL_DC_IN, dt::UInt8, 1, "connected"},
      {PTP_DPC_RECORDING_MEDIA, dt::UInt8, 1, "camera memory"},
      {PTP_DPC_ACTIVE_SLOT, dt::UInt8, 3, "both slots"},
      {PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, dt::UInt32, 0, "none"},
      {PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, dt::UInt32, 4, "0x00000004"},
      // Values at the edges: what the style cannot show in hex, a fraction
      // that reads back only in its lowest terms, the type's extreme.
      {dpc::FNumber, dt::UInt16, 0, "0x0"},
      {dpc::ExposureTime, dt::UInt32, 0, "0x0"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(0, 5), "0x5"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(2, 18725), "1/9362.5"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(65535, 2), "32767.5s"},
      {dpc::ExposureBiasCompensation, dt::Int16, 0x8000, "-32.8 EV"},
      {dpc::ExposureBiasCompensation, dt::Int16, 0x7FFF, "+32.8 EV"},
      // A code the table does not know, and types a style does or does not
      // suit: another width of the same sign, a negative or a 64-bit quantity.
      {0xD999, dt::Int16, 0xFFFE, "-2"},
      {dpc::CaptureDelay, dt::UInt16, 2000, "2 s"},
      {dpc::CaptureDelay, dt::Int64, 0xFFFFFFFFFFFFFFFF, "-1"},
      {dpc::CaptureDelay, dt::UInt64, 2000, "2000"},
      {dpc::ExposureBiasCompensation, dt::Int8, 0x80, "-0.1 EV"},
      {dpc::WhiteBalance, dt::UInt64, 4, "daylight"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt16, 0x0102, "258"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(FormatPropValue(c.code, c.type, PropValue{c.raw}), c.text) << std::hex << c.code << " " << c.raw;
    DevicePropDesc offering;
    offering.propertyCode = c.code;
    offering.dataType = c.type;
    offering.form = DevicePropDesc::Form::Enumeration;
    offering.enumeration = {PropValue{c.raw}};
    PropValue back;
    ASSERT_TRUE(ParsePropValue(c.code, c.type, c.text, &offering, back)) << c.text;
    EXPECT_EQ(back, PropValue{c.raw}) << c.text;
  }
}

// The other ways of writing a value.
TEST(PropertyText, ReadsTheOtherWaysPhotographersWriteValues) {
  const TextCase cases[] = {
      {dpc::ExposureTime, dt::UInt32, 20000, "2\""},
      {dpc::ExposureTime, dt::UInt32, 20000, "2 s"},
      {dpc::ExposureTime, dt::UInt32, 20000, "2"},
      {dpc::ExposureTime, dt::UInt32, 5000, "0.5"},
      {dpc::ExposureTime, dt::UInt32, 40, " 1/250s "},
      {dpc::ExposureTime, dt::UInt32, 5000, "500ms"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(1, 2), "0.5s"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(25, 10), "2.5\""},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, Shutter(30, 1), "30"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, 0xFFFFFFFF, "BULB"},
      {dpc::FNumber, dt::UInt16, 800, "8"},
      {dpc::FNumber, dt::UInt16, 560, "F5.6"},
      {dpc::FNumber, dt::UInt16, 560, "f5.6"},
      {dpc::ExposureIndex, dt::UInt16, 800, "800"},
      {dpc::ExposureIndex, dt::UInt16, 800, "iso800"},
      {dpc::ExposureIndex, dt::UInt16, 0xFFFF, "Auto"},
      {dpc::ExposureIndex, dt::UInt16, 0x0320, "0x0320"},
      {dpc::ExposureBiasCompensation, dt::Int16, 700, "+0.7"},
      {dpc::ExposureBiasCompensation, dt::Int16, 700, "0.7ev"},
      {dpc::ExposureBiasCompensation, dt::Int16, 667, "+2/3"},
      {dpc::ExposureBiasCompensation, dt::Int16, 0xFACB, "-1 1/3"},
      {dpc::ExposureBiasCompensation, dt::Int16, 0xFC18, "-1 EV"},
      {dpc::WhiteBalance, dt::UInt16, 2, "auto"},
      {dpc::WhiteBalance, dt::UInt16, 2, "AWB"},
      {dpc::WhiteBalance, dt::UInt16, 7, "7"},
      {dpc::WhiteBalance, dt::UInt16, 3, "One Push"},
      {dpc::ExposureProgramMode, dt::UInt16, 3, "Av"},
      {dpc::ExposureProgramMode, dt::UInt16, 3, "aperture-priority"},
      {dpc::ExposureProgramMode, dt::UInt16, 4, "S"},
      {dpc::BatteryLevel, dt::UInt8, 55, "55"},
      {dpc::FocalLength, dt::UInt32, 5000, "50mm"},
      {dpc::FocusDistance, dt::UInt16, 850, "85 cm"},
      {dpc::FocusDistance, dt::UInt16, 1200, "1.2m"},
      {dpc::FocusDistance, dt::UInt16, 0xFFFF, "inf"},
      {dpc::CaptureDelay, dt::UInt32, 10000, "10s"},
      {dpc::CaptureDelay, dt::UInt32, 500, "500"},
      {dpc::DigitalZoom, dt::UInt8, 20, "x2"},
      {PTP_DPC_LIVE_VIEW_PROHIBIT_CONDITION, dt::UInt32, 0, "None"},
      {PTP_DPC_RECORDING_MEDIA, dt::UInt8, 0, "card"},
  };
  for (const TextCase& c : cases) {
    PropValue value;
    ASSERT_TRUE(ParsePropValue(c.code, c.type, c.text, nullptr, value)) << c.text;
    EXPECT_EQ(value, PropValue{c.raw}) << c.text;
  }
}

TEST(PropertyText, RefusesTextThatIsNoValueOfTheProperty) {
  struct Case {
    uint16_t code;
    uint16_t type;
    const char* text;
  };
  const Case cases[] = {
      {dpc::FNumber, dt::UInt16, "f/0"},        {dpc::FNumber, dt::UInt16, "1/250"},
      {dpc::FNumber, dt::UInt16, "f/700"},      {dpc::ExposureTime, dt::UInt32, "-1/250"},
      {dpc::ExposureTime, dt::UInt32, "1/0"},   {dpc::ExposureTime, dt::UInt32, "fast"},
      {dpc::ExposureIndex, dt::UInt16, "ISO"},  {dpc::ExposureIndex, dt::UInt16, "ISO 100000"},
      {dpc::ExposureIndex, dt::UInt16, "8.5"},  {dpc::BatteryLevel, dt::UInt8, "300%"},
      {dpc::WhiteBalance, dt::UInt16, "cloudy"}, {dpc::WhiteBalance, dt::UInt16, "65536"},
      {dpc::ExposureBiasCompensation, dt::Int16, "+40 EV"},
      {dpc::ExposureBiasCompensation, dt::Int16, "1/0"},
      {dpc::ExposureBiasCompensation, dt::UInt16, "+0.7"},  // not a signed type
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, "1/100000"},
      {PTP_DPC_SHUTTER_SPEED, dt::UInt32, ""},
      {0xD999, dt::UInt8, "256"},               {0xD999, dt::Int8, "-129"},
      {0xD999, dt::UInt8, "-1"},                {0xD999, dt::UInt16, "0x10000"},
  };
  for (const Case& c : cases) {
    PropValue value;
    EXPECT_FALSE(ParsePropValue(c.code, c.type, c.text, nullptr, value)) << c.text;
  }
}

// With a description, text that means an enumerated value, as near as the
// style rounds, gives exactly that value; other text gives what it says.
TEST(PropertyText, TextMeaningAnEnumeratedValueGivesThatValue) {
  auto described = [](uint16_t code, uint16_t type, std::vector<uint64_t> values) {
    DevicePropDesc d;
    d.propertyCode = code;
    d.dataType = type;
    d.form = DevicePropDesc::Form::Enumeration;
    for (uint64_t v : values) d.enumeration.emplace_back(v);
    return d;
  };
  const DevicePropDesc bias = described(dpc::ExposureBiasCompensation, dt::Int16, {0xFD65, 0xFEB3, 0, 333, 667, 1000});
  const DevicePropDesc times = described(dpc::ExposureTime, dt::UInt32, {25, 31, 40, 12, 16, 4000});
  const DevicePropDesc fnumbers = described(dpc::FNumber, dt::UInt16, {560, 630, 710, 800});
  const DevicePropDesc speeds = described(PTP_DPC_SHUTTER_SPEED, dt::UInt32, {Shutter(10, 25), Shutter(1, 2)});
  struct Case {
    const DevicePropDesc* desc;
    const char* text;
    uint64_t raw;
  };
  const Case cases[] = {
      {&bias, "+0.7 EV", 667},  {&bias, "+0.3", 333},     {&bias, "-0.7", 0xFD65},  {&bias, "+1", 1000},
      {&bias, "+0.5", 500},     // no third of a stop: as written, which the description does not allow
      {&times, "1/320", 31},     {&times, "1/800", 12},    {&times, "1/640", 16},    {&times, "0.4", 4000},
      {&times, "1/300", 33},    // between two of them: as written
      {&fnumbers, "f/7", 710},   {&fnumbers, "6.3", 630},  {&fnumbers, "f/9", 900},
      {&speeds, "0.4s", Shutter(10, 25)},                  {&speeds, "1/2.5", Shutter(10, 25)},
      {&speeds, "0.5", Shutter(1, 2)},
  };
  for (const Case& c : cases) {
    PropValue value;
    ASSERT_TRUE(ParsePropValue(c.desc->propertyCode, c.desc->dataType, c.text, c.desc, value)) << c.text;
    EXPECT_EQ(value, PropValue{c.raw}) << c.text;
  }
  PropValue value;
  ASSERT_TRUE(ParsePropValue(dpc::ExposureBiasCompensation, dt::Int16, "+0.5", &bias, value));
  EXPECT_FALSE(Allows(bias, value));
}

TEST(PropertyText, RawFormsOfEveryDataTypeRoundTrip) {
  struct Case {
    uint16_t type;
    const char* text;
  };
  const Case cases[] = {
      {dt::Int8, "-128"},
      {dt::UInt8, "255"},
      {dt::Int16, "-333"},
      {dt::UInt32, "4294967295"},
      {dt::Int64, "-9223372036854775808"},
      {dt::UInt64, "18446744073709551615"},
      {dt::Int128, "0x8000000000000000000000000000FF01"},
      {dt::UInt128, "0x0102030405060708090A0B0C0D0E0F10"},
      {static_cast<uint16_t>(dt::ArrayOf | dt::UInt16), "1, 2, 65535"},
      {static_cast<uint16_t>(dt::ArrayOf | dt::Int8), "-1"},
      {static_cast<uint16_t>(dt::ArrayOf | dt::UInt8), ""},
      {dt::String, "  text as it stands "},
  };
  for (const Case& c : cases) {
    PropValue value;
    ASSERT_TRUE(ParseRawPropValue(c.type, c.text, value)) << c.text;
    EXPECT_TRUE(FitsType(c.type, value)) << c.text;
    EXPECT_EQ(FormatRawPropValue(c.type, value), c.text);
  }
  PropValue value;
  ASSERT_TRUE(ParseRawPropValue(dt::Int16, "0xFEB3", value));
  EXPECT_EQ(value.integer, 0xFEB3u) << "hex gives the bits";
  ASSERT_TRUE(ParseRawPropValue(dt::Int128, "-2", value));
  EXPECT_EQ(FormatRawPropValue(dt::Int128, value), "0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE");
  ASSERT_TRUE(ParseRawPropValue(static_cast<uint16_t>(dt::ArrayOf | dt::UInt8), "[1,2]", value));
  EXPECT_EQ(value.elements.size(), 2u);
  for (const char* bad : {"1,", "1,,2", "x", "256", "1.5"}) {
    EXPECT_FALSE(ParseRawPropValue(static_cast<uint16_t>(dt::ArrayOf | dt::UInt8), bad, value)) << bad;
  }
  EXPECT_FALSE(ParseRawPropValue(dt::UInt128, "0x1" + std::string(32, '0'), value)) << "33 hex digits";
  EXPECT_FALSE(ParseRawPropValue(0x0000, "1", value)) << "no such data type";
}

TEST(PropertyText, DatesReadAsPeopleWriteThem) {
  PropValue value;
  value.text = "20240131T123456.5Z";
  EXPECT_EQ(FormatPropValue(dpc::DateTime, dt::String, value), "2024-01-31 12:34:56.5Z");
  value.text = "not a date";
  EXPECT_EQ(FormatPropValue(dpc::DateTime, dt::String, value), "not a date");
  for (const char* text : {"2024-01-31 12:34:56", "2024-01-31T12:34:56", "20240131T123456"}) {
    ASSERT_TRUE(ParsePropValue(dpc::DateTime, dt::String, text, nullptr, value));
    EXPECT_EQ(value.text, "20240131T123456") << text;
  }
}

}  // namespace
}  // namespace lumacord::ptp
