/*
 * Builds the JSON description of a camera property from its descriptor. The fields common to all
 * properties come first, then the form decides whether a range or a list of allowed values is
 * added; small helpers turn codes, types and values into text, and no state is kept between calls.
 */
#include "PropJson.h"

#include <cstdio>

namespace lumacord::cli {

namespace {

std::string Hex16(WORD code) {
  // A WORD has at most four hex digits, so "0x", the digits and the terminator take seven of the
  // eight bytes.
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", code);
  return text;
}

std::string Text(WORD propCode, const CameraPropValue& value) {
  return static_cast<LPCSTR>(FormatCameraPropValue(propCode, value));
}

// A step in the property's own units (thousandths of an EV, hundredths of
// an f-number ...): a number, since few steps read well as a value.
Json StepText(const CameraPropValue& step) {
  LONGLONG number = 0;
  if (step.ToInteger(&number)) return number;
  return static_cast<LPCSTR>(FormatRawCameraPropValue(step));
}

}  // namespace

std::string PropName(WORD propCode) {
  CAMERA_PROP_INFO info{};
  return GetCameraPropInfo(propCode, &info) ? info.name : Hex16(propCode);
}

std::string PropLabel(WORD propCode) {
  CAMERA_PROP_INFO info{};
  return GetCameraPropInfo(propCode, &info) ? info.label : Hex16(propCode);
}

std::string PropTypeName(WORD dataType) {
  static const char* const kScalars[] = {"INT8",  "UINT8",  "INT16",  "UINT16",  "INT32",
                                         "UINT32", "INT64", "UINT64", "INT128", "UINT128"};
  if (dataType == PTP_DATATYPE_STR) return "STR";
  const WORD scalar = dataType & ~PTP_DATATYPE_ARRAY;
  // The mask demands that no high bit other than the array flag is set. 0x4006 passes and leaves
  // scalar 6, which picks the sixth name and gives "AUINT32".
  const bool array = (dataType & PTP_DATATYPE_ARRAY) != 0 && (dataType & 0xBF00) == 0;
  // The range check also guards the table: subtracting one is valid only for codes that have a
  // name in it.
  if (scalar >= PTP_DATATYPE_INT8 && scalar <= PTP_DATATYPE_UINT128 && (array || dataType == scalar))
    return std::string(array ? "A" : "") + kScalars[scalar - 1];
  return Hex16(dataType);
}

Json PropDescJson(const CameraPropDesc& desc) {
  const WORD code = desc.propertyCode;
  Json document = {{"code", Hex16(code)},
                   {"name", PropName(code)},
                   {"label", PropLabel(code)},
                   {"type", PropTypeName(desc.dataType)},
                   {"readOnly", desc.readOnly != FALSE},
                   {"value", Text(code, desc.current)},
                   {"raw", static_cast<LPCSTR>(FormatRawCameraPropValue(desc.current))},
                   {"default", Text(code, desc.factoryDefault)}};
  // A form that is neither a range nor an enumeration is reported as "none", including values not
  // listed here.
  switch (desc.form) {
    case CAMERA_PROP_FORM_RANGE:
      document["form"] = "range";
      document["range"] = {{"min", Text(code, desc.minimum)},
                           {"max", Text(code, desc.maximum)},
                           {"step", StepText(desc.step)}};
      break;
    case CAMERA_PROP_FORM_ENUMERATION: {
      document["form"] = "enumeration";
      Json allowed = Json::array();
      for (const CameraPropValue& value : desc.enumeration) allowed.push_back(Text(code, value));
      document["allowed"] = std::move(allowed);
      break;
    }
    default:
      document["form"] = "none";
  }
  return document;
}

}  // namespace lumacord::cli
