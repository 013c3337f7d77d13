// The public property types (lumacord/CameraProperties.h): values made,
// checked and read back in the camera's encoding, descriptions and what
// they allow, and the table's functions as a host program calls them.
#include <gtest/gtest.h>

#include "device/PropertyValues.h"
#include "lumacord/CameraProperties.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::test {
namespace {

namespace dpc = ptp::dpc;

// An empty byte list marks a number the type cannot hold, so one table covers conversions and
// refusals alike. Numbers are two's complement with the low byte first: -333 is 0xFEB3 in 16 bits
// and is stored as B3 FE.
TEST(CameraPropValueTest, IntegersFitTheirTypeAndReadBack) {
  struct Case {
    WORD type;
    LONGLONG number;
    std::vector<BYTE> bytes;  // empty: does not fit
  };
  const Case cases[] = {
      {PTP_DATATYPE_INT8, -128, {0x80}},
      {PTP_DATATYPE_INT8, 128, {}},
      {PTP_DATATYPE_UINT8, 255, {0xFF}},
      {PTP_DATATYPE_UINT8, -1, {}},
      {PTP_DATATYPE_INT16, -333, {0xB3, 0xFE}},
      {PTP_DATATYPE_UINT32, 0x0001007D, {0x7D, 0x00, 0x01, 0x00}},
      {PTP_DATATYPE_INT64, INT64_MIN, {0, 0, 0, 0, 0, 0, 0, 0x80}},
      {PTP_DATATYPE_UINT64, -1, {}},
      {PTP_DATATYPE_STR, 1, {}},
      {PTP_DATATYPE_UINT128, 1, {}},
  };
  for (const Case& c : cases) {
    CameraPropValue value;
    // No row uses this type, so a refused conversion that still wrote to its output would show.
    value.dataType = 0x1234;
    const BOOL made = CameraPropValue::FromInteger(c.type, c.number, &value);
    EXPECT_EQ(made, c.bytes.empty() ? FALSE : TRUE) << c.type << " " << c.number;
    if (c.bytes.empty()) {
      EXPECT_EQ(value.dataType, 0x1234) << "untouched";
      continue;
    }
    EXPECT_EQ(value.dataType, c.type);
    EXPECT_EQ(value.data, c.bytes);
    EXPECT_TRUE(value.IsValid());
    LONGLONG back = 0;
    ASSERT_TRUE(value.ToInteger(&back));
    EXPECT_EQ(back, c.number);
  }
  CameraPropValue big;
  // All 64 bits set fits the unsigned type but lies above the signed range. ToInteger has to
  // refuse it and leave the 7 in place, while ToUnsigned returns it whole.
  ASSERT_TRUE(CameraPropValue::FromUnsigned(PTP_DATATYPE_UINT64, ~0ull, &big));
  LONGLONG number = 7;
  EXPECT_FALSE(big.ToInteger(&number)) << "beyond LONGLONG";
  EXPECT_EQ(number, 7);
  ULONGLONG bits = 0;
  ASSERT_TRUE(big.ToUnsigned(&bits));
  EXPECT_EQ(bits, ~0ull);
  EXPECT_FALSE(CameraPropValue::FromUnsigned(PTP_DATATYPE_UINT16, 0x10000, &big));
  CameraPropValue odd;
  odd.dataType = PTP_DATATYPE_UINT16;
  // Three bytes cannot be a 16-bit value, so both the check and the read have to refuse them.
  odd.data = {1, 2, 3};
  EXPECT_FALSE(odd.IsValid());
  EXPECT_FALSE(odd.ToUnsigned(&bits));
}

TEST(CameraPropValueTest, TextAndArraysReadBack) {
  CameraPropValue text;
  ASSERT_TRUE(CameraPropValue::FromText("Grüße", &text));
  CString back;
  ASSERT_TRUE(text.ToText(&back));
  EXPECT_EQ(back, "Grüße");
  // A PTP string counts its characters in one byte, the terminator included. 254 characters are
  // therefore the most, and 255 would need a count of 256.
  EXPECT_FALSE(CameraPropValue::FromText(std::string(255, 'x').c_str(), &text)) << "more than a PTP string holds";
  LONGLONG number = 0;
  EXPECT_FALSE(text.ToInteger(&number));

  CameraPropValue array;
  // An array's type is its element type with the array flag added. The last element, 515, is
  // 0x0203, which is why its bytes read 03 02 below.
  ASSERT_TRUE(ParseRawCameraPropValue(PTP_DATATYPE_ARRAY | PTP_DATATYPE_UINT16, "1, 2, 515", &array));
  std::vector<CameraPropValue> elements;
  ASSERT_TRUE(array.ToElements(&elements));
  ASSERT_EQ(elements.size(), 3u);
  EXPECT_EQ(elements[2].data, (std::vector<BYTE>{0x03, 0x02}));
  EXPECT_EQ(FormatRawCameraPropValue(array), "1, 2, 515");
  EXPECT_FALSE(text.ToElements(&elements));
}

TEST(CameraPropDescTest, AllowsWhatTheCameraOffersAndCrossesToTheCodecUnchanged) {
  ptp::DevicePropDesc codec;
  codec.propertyCode = dpc::ExposureBiasCompensation;
  codec.dataType = ptp::dt::Int16;
  codec.getSet = 1;
  codec.form = ptp::DevicePropDesc::Form::Enumeration;
  // The codec keeps a signed value as its bare 16 bits in a wider unsigned number: -333 is 0xFEB3
  // here, without sign extension. The round trip has to give back exactly this form.
  for (uint64_t v : {0xFEB3u, 0u, 333u, 667u}) codec.enumeration.emplace_back(v);
  codec.current = codec.factoryDefault = ptp::PropValue{0};
  CameraPropDesc desc;
  ASSERT_TRUE(device::EncodeCameraDesc(codec, desc));
  EXPECT_FALSE(desc.readOnly);
  EXPECT_EQ(desc.form, CAMERA_PROP_FORM_ENUMERATION);
  ptp::DevicePropDesc back;
  ASSERT_TRUE(device::DecodeCameraDesc(desc, back));
  EXPECT_EQ(back, codec);

  CameraPropValue value;
  // With a description at hand the text is matched to an offered step, so +0.7 becomes 667.
  // Without one it is taken literally as 700, which the enumeration lacks.
  ASSERT_TRUE(ParseCameraPropValue(desc.propertyCode, desc.dataType, "+0.7 EV", &desc, &value));
  EXPECT_TRUE(desc.Allows(value)) << "+0.7 EV is the offered +2/3";
  ASSERT_TRUE(ParseCameraPropValue(desc.propertyCode, desc.dataType, "+0.7 EV", nullptr, &value));
  EXPECT_FALSE(desc.Allows(value)) << "700 thousandths are not offered";
  // The number 333 is offered, but only as a signed value, so the type has to match too.
  ASSERT_TRUE(CameraPropValue::FromInteger(PTP_DATATYPE_UINT16, 333, &value));
  EXPECT_FALSE(desc.Allows(value)) << "another data type";
  desc.enumeration[1].data.push_back(0);  // not a value of the type
  EXPECT_FALSE(device::DecodeCameraDesc(desc, back));
}

TEST(CameraPropTableTest, NamesLabelsAndTextsAsAHostCallsThem) {
  ASSERT_GT(GetCameraPropInfoCount(), 30);
  CAMERA_PROP_INFO info{};
  ASSERT_TRUE(GetCameraPropInfoAt(0, &info));
  EXPECT_STREQ(info.name, "BatteryLevel");
  // The count is the first index past the end, so this and -1 test both borders of the valid
  // range.
  EXPECT_FALSE(GetCameraPropInfoAt(GetCameraPropInfoCount(), &info));
  EXPECT_FALSE(GetCameraPropInfoAt(-1, &info));
  ASSERT_TRUE(GetCameraPropInfo(0xD0B4, &info));
  EXPECT_STREQ(info.label, "ISO sensitivity");
  EXPECT_TRUE(info.vendor);
  WORD code = 0;
  // The lookup accepts the words in lower case with a space between them, and refuses a null name.
  ASSERT_TRUE(FindCameraPropCode("white balance", &code));
  EXPECT_EQ(code, dpc::WhiteBalance);
  EXPECT_FALSE(FindCameraPropCode(nullptr, &code));
  CameraPropValue value;
  ASSERT_TRUE(ParseCameraPropValue(dpc::WhiteBalance, PTP_DATATYPE_UINT16, "Tungsten", nullptr, &value));
  // Formatting gives the table's own spelling, not the one that was parsed, while the raw form
  // shows the stored number.
  EXPECT_EQ(FormatCameraPropValue(dpc::WhiteBalance, value), "tungsten");
  EXPECT_EQ(FormatRawCameraPropValue(value), "6");
  EXPECT_FALSE(ParseCameraPropValue(dpc::WhiteBalance, PTP_DATATYPE_UINT16, nullptr, nullptr, &value));
  CameraPropValue invalid;
  invalid.dataType = PTP_DATATYPE_UINT16;
  EXPECT_EQ(FormatCameraPropValue(dpc::WhiteBalance, invalid), "") << "no bytes: no value";
}

}  // namespace
}  // namespace lumacord::test
