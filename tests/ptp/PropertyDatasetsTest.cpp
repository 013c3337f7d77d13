// Device-property values of every ISO 15740 data type and the descriptions
// that carry them: golden bytes annotated field by field, truncation at
// every offset, the descriptions that cannot be true, and what a
// description allows.
#include <gtest/gtest.h>

#include "Golden.h"
#include "transport/ptp/PropertyDatasets.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::ptp {
namespace {

using testing::ExpectGolden;
using Bytes = std::vector<uint8_t>;

PropValue Wide(uint8_t first, uint8_t last) {
  PropValue v;
  v.wide.assign(16, 0);
  v.wide.front() = first;
  v.wide.back() = last;
  return v;
}

PropValue Elements(std::vector<uint64_t> values) {
  PropValue v;
  for (uint64_t x : values) v.elements.emplace_back(x);
  return v;
}

PropValue TextValue(std::string text) {
  PropValue v;
  v.text = std::move(text);
  return v;
}

// A description without a form, of every scalar type and of arrays: the
// factory default and the current value in the type's encoding.
TEST(DevicePropDescOfEveryType, GoldenWithoutForm) {
  struct Case {
    uint16_t type;
    PropValue factoryDefault, current;
    Bytes values;  // FactoryDefaultValue, then CurrentValue
  };
  const Case cases[] = {
      {dt::Int8, PropValue{0x80}, PropValue{0x7F}, {0x80, /* -128 */ 0x7F /* 127 */}},
      {dt::UInt8, PropValue{0}, PropValue{0xFF}, {0x00, 0xFF}},
      {dt::Int16, PropValue{0xFEB3}, PropValue{0x014D}, {0xB3, 0xFE, /* -333 */ 0x4D, 0x01 /* 333 */}},
      {dt::UInt16, PropValue{0x1234}, PropValue{0xFFFF}, {0x34, 0x12, 0xFF, 0xFF}},
      {dt::Int32, PropValue{0xFFFFFFFF}, PropValue{1}, {0xFF, 0xFF, 0xFF, 0xFF, /* -1 */ 0x01, 0x00, 0x00, 0x00}},
      {dt::UInt32, PropValue{0x0001007D}, PropValue{0x00010FA0},
       {0x7D, 0x00, 0x01, 0x00, /* 1/125 */ 0xA0, 0x0F, 0x01, 0x00 /* 1/4000 */}},
      {dt::Int64, PropValue{0x8000000000000000}, PropValue{2},
       {0, 0, 0, 0, 0, 0, 0, 0x80, /* INT64 minimum */ 2, 0, 0, 0, 0, 0, 0, 0}},
      {dt::UInt64, PropValue{0x0102030405060708}, PropValue{0},
       {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0}},
      {dt::Int128, Wide(0x01, 0x80), Wide(0xFF, 0x7F),
       {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80,  // least significant byte first
        0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x7F}},
      {dt::UInt128, Wide(0, 0), Wide(0x10, 0x01),
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}},
      {static_cast<uint16_t>(dt::ArrayOf | dt::UInt16), Elements({}), Elements({1, 0x0203}),
       {0x00, 0x00, 0x00, 0x00,              // AUINT16 default: no elements
        0x02, 0x00, 0x00, 0x00,              //   current: two elements,
        0x01, 0x00, 0x03, 0x02}},            //   1 and 0x0203
      {static_cast<uint16_t>(dt::ArrayOf | dt::Int8), Elements({0xFF}), Elements({}),
       {0x01, 0x00, 0x00, 0x00, 0xFF,        // AINT8 default: one element, -1
        0x00, 0x00, 0x00, 0x00}},            //   current: none
      {static_cast<uint16_t>(dt::ArrayOf | dt::UInt128), Elements({}), PropValue{},
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {dt::String, TextValue(""), TextValue("Hi"),
       {0x00,                                // "" as the count 0
        0x03, 0x48, 0x00, 0x69, 0x00, 0x00, 0x00}},  // "Hi": 3 units with the terminator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("data type " + std::to_string(c.type));
    DevicePropDesc desc;
    desc.propertyCode = 0xD200;
    desc.dataType = c.type;
    desc.getSet = 1;
    desc.factoryDefault = c.factoryDefault;
    desc.current = c.current;
    Bytes bytes = {
        0x00, 0xD2,  // PropertyCode 0xD200
        static_cast<uint8_t>(c.type), static_cast<uint8_t>(c.type >> 8),  // DataType
        0x01,        // GetSet: read-write
    };
    for (uint8_t b : c.values) bytes.push_back(b);
    bytes.push_back(0x00);  // FormFlag: none
    ExpectGolden<DevicePropDesc>(bytes, desc);
  }
}

TEST(DevicePropDescOfEveryType, GoldenSignedRange) {
  DevicePropDesc desc;
  desc.propertyCode = dpc::ExposureBiasCompensation;
  desc.dataType = dt::Int16;
  desc.getSet = 1;
  desc.factoryDefault = PropValue{0};
  desc.current = PropValue{0xFD65};  // -667
  desc.form = DevicePropDesc::Form::Range;
  desc.rangeMin = PropValue{0xEC78};  // -5000
  desc.rangeMax = PropValue{0x1388};  // 5000
  desc.rangeStep = PropValue{0x01F4};  // 500
  ExpectGolden<DevicePropDesc>(
      {
          0x10, 0x50,  // PropertyCode ExposureBiasCompensation
          0x03, 0x00,  // DataType INT16
          0x01,        // GetSet: read-write
          0x00, 0x00,  // FactoryDefaultValue 0
          0x65, 0xFD,  // CurrentValue -667
          0x01,        // FormFlag: range
          0x78, 0xEC,  // MinimumValue -5000
          0x88, 0x13,  // MaximumValue 5000
          0xF4, 0x01,  // StepSize 500
      },
      desc);
}

TEST(DevicePropDescOfEveryType, GoldenStringEnumeration) {
  DevicePropDesc desc;
  desc.propertyCode = dpc::ImageSize;
  desc.dataType = dt::String;
  desc.getSet = 1;
  desc.factoryDefault = TextValue("8x6");
  desc.current = TextValue("4x3");
  desc.form = DevicePropDesc::Form::Enumeration;
  desc.enumeration = {TextValue("8x6"), TextValue("4x3")};
  ExpectGolden<DevicePropDesc>(
      {
          0x03, 0x50,                                      // PropertyCode ImageSize
          0xFF, 0xFF,                                      // DataType STR
          0x01,                                            // GetSet
          0x04, 0x38, 0x00, 0x78, 0x00, 0x36, 0x00, 0x00, 0x00,  // FactoryDefaultValue "8x6"
          0x04, 0x34, 0x00, 0x78, 0x00, 0x33, 0x00, 0x00, 0x00,  // CurrentValue "4x3"
          0x02,                                            // FormFlag: enumeration
          0x02, 0x00,                                      // NumberOfValues 2
          0x04, 0x38, 0x00, 0x78, 0x00, 0x36, 0x00, 0x00, 0x00,  // "8x6"
          0x04, 0x34, 0x00, 0x78, 0x00, 0x33, 0x00, 0x00, 0x00,  // "4x3"
      },
      desc);
}

Bytes Encoded(const DevicePropDesc& desc) {
  ByteWriter writer;
  EXPECT_TRUE(Encode(writer, desc));
  return writer.Take();
}

DevicePropDesc Described(uint16_t type, DevicePropDesc::Form form, std::vector<PropValue> values) {
  DevicePropDesc d;
  d.propertyCode = 0xD201;
  d.dataType = type;
  d.getSet = 1;
  d.factoryDefault = d.current = values.at(0);
  d.form = form;
  if (form == DevicePropDesc::Form::Range) {
    d.rangeMin = values.at(1), d.rangeMax = values.at(2), d.rangeStep = values.at(3);
  } else if (form == DevicePropDesc::Form::Enumeration) {
    d.enumeration.assign(values.begin() + 1, values.end());
  }
  return d;
}

// Descriptions no camera could truly give are refused, however well their
// bytes hold together: each case is a true description that decodes, and
// the same bytes with the lie put in, which must not.
TEST(DevicePropDescOfEveryType, RefusesDescriptionsThatLie) {
  using F = DevicePropDesc::Form;
  const uint16_t auint8 = dt::ArrayOf | dt::UInt8;
  struct Case {
    const char* what;
    Bytes truth;
    size_t at;  // where the lie goes (from the end when `fromEnd`)
    Bytes lie;
    bool fromEnd = false;
  };
  const Bytes rangeU8 = Encoded(Described(dt::UInt8, F::Range, {PropValue{5}, PropValue{0}, PropValue{100}, PropValue{5}}));
  const Bytes rangeI8 = Encoded(Described(dt::Int8, F::Range, {PropValue{0}, PropValue{0xFF}, PropValue{1}, PropValue{1}}));
  const Bytes enumU16 = Encoded(Described(dt::UInt16, F::Enumeration, {PropValue{2}, PropValue{2}, PropValue{4}}));
  const Bytes enumText = Encoded(Described(dt::String, F::Enumeration, {TextValue(""), TextValue("A")}));
  const Bytes plainText = Encoded(Described(dt::String, F::None, {TextValue("")}));
  const Bytes plainArray = Encoded(Described(auint8, F::None, {Elements({1})}));
  const Bytes plain128 = Encoded(Described(dt::UInt128, F::None, {Wide(0, 0)}));
  // The form flag made a range, followed by three values of the type
  // (empty strings, empty arrays, zeros).
  auto withRangeOf = [](Bytes b, size_t valueSize) {
    b.back() = 0x01;
    b.insert(b.end(), 3 * valueSize, 0x00);
    return b;
  };
  const Case cases[] = {
      {"a range whose step is 0", rangeU8, 1, {0x00}, true},
      {"a range whose minimum lies above its maximum", rangeU8, 3, {0x65}, true},
      {"a signed range from 1 down to -1", rangeI8, 3, {0x01, 0xFF}, true},
      {"a signed range with a negative step", rangeI8, 1, {0xFF}, true},
      {"a range on a string", plainText, 0, withRangeOf(plainText, 1), false},
      {"a range on an array", plainArray, 0, withRangeOf(plainArray, 4), false},
      {"a range on a 128-bit integer", plain128, 0, withRangeOf(plain128, 16), false},
      {"an enumeration of three values with the bytes of two", enumU16, 4 + 2, {0x03}, true},
      {"an enumeration of 65535 values", enumU16, 4 + 2, {0xFF, 0xFF}, true},
      {"an enumeration of 100 strings in 5 bytes", enumText, 5 + 2, {0x64, 0x00}, true},
      {"an array whose count runs past the data", plainArray, 5, {0xFF, 0xFF, 0xFF, 0x7F}},
      {"GetSet 2", rangeU8, 4, {0x02}},
      {"data type 0 (undefined)", rangeU8, 2, {0x00, 0x00}},
      {"data type 0x000B", rangeU8, 2, {0x0B, 0x00}},
      {"an array of undefined elements", plainArray, 2, {0x00, 0x40}},
      {"form flag 3", enumU16, 4 + 2 + 1, {0x03}, true},
  };
  for (const Case& c : cases) {
    ByteReader truthReader(c.truth);
    DevicePropDesc desc;
    ASSERT_TRUE(Decode(truthReader, desc)) << c.what << ": the true description";
    EXPECT_TRUE(truthReader.AtEnd()) << c.what;
    Bytes lying = c.truth;
    if (c.at == 0 && !c.fromEnd) {
      lying = c.lie;
    } else {
      const size_t at = c.fromEnd ? lying.size() - c.at : c.at;
      ASSERT_LE(at + c.lie.size(), lying.size()) << c.what;
      for (size_t i = 0; i < c.lie.size(); ++i) lying[at + i] = c.lie[i];
    }
    ByteReader reader(lying.data(), lying.size());
    EXPECT_FALSE(Decode(reader, desc)) << c.what;
    EXPECT_FALSE(reader.Ok()) << c.what;
  }
}

TEST(PropValueOfEveryType, RoundTripsAndRefusesShortData) {
  struct Case {
    uint16_t type;
    PropValue value;
  };
  const Case cases[] = {
      {dt::UInt8, PropValue{7}},
      {dt::Int64, PropValue{0xFFFFFFFFFFFFFFFE}},
      {dt::UInt128, Wide(1, 2)},
      {static_cast<uint16_t>(dt::ArrayOf | dt::UInt32), Elements({1, 2, 0xFFFFFFFF})},
      {static_cast<uint16_t>(dt::ArrayOf | dt::Int128), [] {
         PropValue v;
         v.elements = {Wide(3, 4)};
         return v;
       }()},
      {dt::String, TextValue("\xC3\x84-\xE2\x82\xAC")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("data type " + std::to_string(c.type));
    EXPECT_TRUE(FitsType(c.type, c.value));
    ByteWriter writer;
    ASSERT_TRUE(WritePropValue(writer, c.type, c.value));
    const Bytes bytes = writer.Take();
    ByteReader reader(bytes);
    PropValue back;
    ASSERT_TRUE(ReadPropValue(reader, c.type, back));
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(back, c.value);
    for (size_t n = 0; n < bytes.size(); ++n) {
      const Bytes cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      ByteReader short_reader(cut.data(), cut.size());
      EXPECT_FALSE(ReadPropValue(short_reader, c.type, back)) << n << " bytes";
    }
  }
}

TEST(PropValueOfEveryType, FitsOnlyItsTypesShape) {
  EXPECT_FALSE(FitsType(dt::UInt8, PropValue{0x100}));
  EXPECT_TRUE(FitsType(dt::UInt8, PropValue{0xFF}));
  EXPECT_FALSE(FitsType(dt::Int16, PropValue{0x10000}));
  EXPECT_FALSE(FitsType(dt::UInt16, TextValue("x")));
  EXPECT_FALSE(FitsType(dt::String, PropValue{1}));
  EXPECT_FALSE(FitsType(dt::UInt128, PropValue{1}));
  EXPECT_FALSE(FitsType(static_cast<uint16_t>(dt::ArrayOf | dt::UInt8), Elements({0x100})));
  EXPECT_FALSE(FitsType(static_cast<uint16_t>(dt::ArrayOf | dt::UInt8), PropValue{1}));
  ByteWriter writer;
  EXPECT_FALSE(WritePropValue(writer, dt::UInt128, PropValue{1})) << "a 128-bit value needs its 16 bytes";
}

TEST(DevicePropDescAllows, RangesOnTheirStepEnumerationsAndTypes) {
  DevicePropDesc bias;
  bias.dataType = dt::Int16;
  bias.form = DevicePropDesc::Form::Range;
  bias.rangeMin = PropValue{0xFC18};  // -1000
  bias.rangeMax = PropValue{0x03E8};  // 1000
  bias.rangeStep = PropValue{0x01F4};  // 500
  EXPECT_TRUE(Allows(bias, PropValue{0xFC18}));
  EXPECT_TRUE(Allows(bias, PropValue{0xFE0C})) << "-500";
  EXPECT_TRUE(Allows(bias, PropValue{0x03E8}));
  EXPECT_FALSE(Allows(bias, PropValue{0xFEB3})) << "-333 is off the step";
  EXPECT_FALSE(Allows(bias, PropValue{0xF830})) << "-2000 is below the minimum";
  EXPECT_FALSE(Allows(bias, PropValue{0x07D0})) << "2000 is above the maximum";
  EXPECT_FALSE(Allows(bias, PropValue{0x1FC18})) << "wider than INT16";

  DevicePropDesc wide;
  wide.dataType = dt::UInt64;
  wide.form = DevicePropDesc::Form::Range;
  wide.rangeMin = PropValue{1};
  wide.rangeMax = PropValue{~uint64_t{0}};
  wide.rangeStep = PropValue{2};
  EXPECT_TRUE(Allows(wide, PropValue{~uint64_t{0}}));
  EXPECT_FALSE(Allows(wide, PropValue{0}));
  EXPECT_FALSE(Allows(wide, PropValue{~uint64_t{0} - 1}));

  DevicePropDesc listed;
  listed.dataType = dt::UInt16;
  listed.form = DevicePropDesc::Form::Enumeration;
  listed.enumeration = {PropValue{2}, PropValue{4}};
  EXPECT_TRUE(Allows(listed, PropValue{4}));
  EXPECT_FALSE(Allows(listed, PropValue{3}));

  DevicePropDesc free;
  free.dataType = dt::String;
  EXPECT_TRUE(Allows(free, TextValue("anything")));
  EXPECT_FALSE(Allows(free, PropValue{1}));
}

}  // namespace
}  // namespace lumacord::ptp
