// A property's description as the JSON document the command and the page
// hand out: each form, a code the table does not know, the type names.
#include <gtest/gtest.h>

#include "PropJson.h"

namespace lumacord::cli {
namespace {

// EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a function
// that returns one.
CameraPropValue U16(ULONGLONG bits) {
  CameraPropValue value;
  EXPECT_TRUE(CameraPropValue::FromUnsigned(PTP_DATATYPE_UINT16, bits, &value));
  return value;
}

// Leaves the form as CameraPropDesc sets it, which the JSON must report as "none"; a test that
// needs a form sets it and its fields afterwards.
CameraPropDesc Desc(WORD code, bool readOnly, ULONGLONG current, ULONGLONG factoryDefault) {
  CameraPropDesc desc;
  desc.propertyCode = code;
  desc.dataType = PTP_DATATYPE_UINT16;
  desc.readOnly = readOnly ? TRUE : FALSE;
  desc.current = U16(current);
  desc.factoryDefault = U16(factoryDefault);
  return desc;
}

TEST(CliPropJson, AnEnumerationListsItsValuesAsTheyAreWritten) {
  // The f-number is held in hundredths: 800 is written f/8 and 560 f/5.6, while "raw" keeps the
  // plain 800.
  CameraPropDesc desc = Desc(0x5007, false, 800, 560);  // FNumber
  desc.form = CAMERA_PROP_FORM_ENUMERATION;
  desc.enumeration = {U16(280), U16(560), U16(800)};
  EXPECT_EQ(PropDescJson(desc), Json::parse(R"({"code": "0x5007", "name": "FNumber", "label": "Aperture",
    "type": "UINT16", "readOnly": false, "value": "f/8", "raw": "800", "default": "f/5.6",
    "form": "enumeration", "allowed": ["f/2.8", "f/5.6", "f/8"]})"));
}

TEST(CliPropJson, ARangeGivesItsEndsAsTextAndItsStepAsANumber) {
  CameraPropDesc desc = Desc(0x5018, true, 3, 1);  // BurstNumber
  desc.form = CAMERA_PROP_FORM_RANGE;
  // The steps meet the upper end exactly: 1 + 33 * 3 = 100.
  desc.minimum = U16(1), desc.maximum = U16(100), desc.step = U16(3);
  const Json json = PropDescJson(desc);
  EXPECT_EQ(json["readOnly"], true);
  EXPECT_EQ(json["form"], "range");
  // The ends are strings, as a property's values are, but the step is a difference between values
  // and stays a number.
  EXPECT_EQ(json["range"], Json::parse(R"({"min": "1", "max": "100", "step": 3})"));
  EXPECT_FALSE(json.contains("allowed"));
}

TEST(CliPropJson, AnUnknownCodeWithoutAFormIsNamedByItsCode) {
  const Json json = PropDescJson(Desc(0xD9A1, false, 0x1234, 0));
  EXPECT_EQ(json["code"], "0xD9A1");
  EXPECT_EQ(json["name"], "0xD9A1");
  EXPECT_EQ(json["label"], "0xD9A1");
  EXPECT_EQ(json["form"], "none");
  // Without a table entry there is no special way to write 0x1234, so both fields hold the same
  // text.
  EXPECT_EQ(json["value"], json["raw"]);
  EXPECT_FALSE(json.contains("range"));
  EXPECT_FALSE(json.contains("allowed"));
}

TEST(CliPropJson, TypeNames) {
  // The array bit 0x4000 puts an A before the element's name. A code that is not exactly a known
  // type, with or without that bit, is written as four hex digits: 0x000B lies just past UINT128,
  // 0x4000 has no element type, and 0x4102 carries an extra bit.
  const struct {
    WORD type;
    const char* name;
  } cases[] = {
      {PTP_DATATYPE_INT8, "INT8"},
      {PTP_DATATYPE_UINT16, "UINT16"},
      {PTP_DATATYPE_UINT128, "UINT128"},
      {PTP_DATATYPE_ARRAY | PTP_DATATYPE_UINT8, "AUINT8"},
      {PTP_DATATYPE_ARRAY | PTP_DATATYPE_INT64, "AINT64"},
      {PTP_DATATYPE_STR, "STR"},
      {0x0000, "0x0000"},
      {0x000B, "0x000B"},
      {PTP_DATATYPE_ARRAY, "0x4000"},
      {0x4100 | PTP_DATATYPE_UINT8, "0x4102"},
      {0x8002, "0x8002"},
  };
  for (const auto& c : cases) EXPECT_EQ(PropTypeName(c.type), c.name) << c.type;
}

}  // namespace
}  // namespace lumacord::cli
