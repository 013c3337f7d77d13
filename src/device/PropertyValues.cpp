// The public property types and the table's functions, over the codec's
// values and the shared property table.
#include "device/PropertyValues.h"

#include <cstring>
#include <string>

#include "transport/ptp/PropertyTable.h"
#include "transport/ptp/PropertyText.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::device {

// Checks type and fit before writing, and touches out only after the bytes are complete, so a
// failure leaves the caller's value intact.
bool EncodeCameraValue(uint16_t dataType, const ptp::PropValue& value, CameraPropValue& out) {
  if (!ptp::dt::IsKnown(dataType) || !ptp::FitsType(dataType, value)) return false;
  ptp::ByteWriter writer;
  if (!ptp::WritePropValue(writer, dataType, value)) return false;
  out.dataType = dataType;
  out.data = writer.Take();
  return true;
}

// The bytes must hold exactly one value: a 16-bit type with three bytes fails at AtEnd. In that
// case out has already been filled, so callers must ignore it on false.
bool DecodeCameraValue(const CameraPropValue& value, ptp::PropValue& out) {
  ptp::ByteReader reader(value.data);
  return ptp::ReadPropValue(reader, value.dataType, out) && reader.AtEnd();
}

// Builds the whole description in a local and moves it to out only if every value encodes; one bad
// default, limit or enumeration entry fails it all.
bool EncodeCameraDesc(const ptp::DevicePropDesc& d, CameraPropDesc& out) {
  CameraPropDesc result;
  result.propertyCode = d.propertyCode;
  result.dataType = d.dataType;
  result.readOnly = d.getSet == 0 ? TRUE : FALSE;
  // The number is carried over unchanged, and DecodeCameraDesc casts it back, so the codec's Form
  // values and the CAMERA_PROP_FORM constants must stay in step.
  result.form = static_cast<int>(d.form);
  bool ok = EncodeCameraValue(d.dataType, d.factoryDefault, result.factoryDefault) &&
            EncodeCameraValue(d.dataType, d.current, result.current);
  if (d.form == ptp::DevicePropDesc::Form::Range) {
    ok = ok && EncodeCameraValue(d.dataType, d.rangeMin, result.minimum) &&
         EncodeCameraValue(d.dataType, d.rangeMax, result.maximum) &&
         EncodeCameraValue(d.dataType, d.rangeStep, result.step);
  } else if (d.form == ptp::DevicePropDesc::Form::Enumeration) {
    result.enumeration.resize(d.enumeration.size());
    // Testing ok first means nothing is encoded after a failure, including an earlier one in the
    // default or current value.
    for (size_t i = 0; ok && i < d.enumeration.size(); ++i) {
      ok = EncodeCameraValue(d.dataType, d.enumeration[i], result.enumeration[i]);
    }
  }
  if (ok) out = std::move(result);
  return ok;
}

bool DecodeCameraDesc(const CameraPropDesc& d, ptp::DevicePropDesc& out) {
  // Checked before the cast to Form below, since a caller can put any int in this public field.
  if (d.form < CAMERA_PROP_FORM_NONE || d.form > CAMERA_PROP_FORM_ENUMERATION) return false;
  ptp::DevicePropDesc result;
  result.propertyCode = d.propertyCode;
  result.dataType = d.dataType;
  result.getSet = d.readOnly ? 0 : 1;
  result.form = static_cast<ptp::DevicePropDesc::Form>(d.form);
  // Each value carries its own data type, which must equal the description's. One mismatched entry
  // makes the whole description unusable.
  auto decode = [&](const CameraPropValue& v, ptp::PropValue& into) {
    return v.dataType == d.dataType && DecodeCameraValue(v, into);
  };
  bool ok = decode(d.factoryDefault, result.factoryDefault) && decode(d.current, result.current);
  if (d.form == CAMERA_PROP_FORM_RANGE) {
    ok = ok && decode(d.minimum, result.rangeMin) && decode(d.maximum, result.rangeMax) &&
         decode(d.step, result.rangeStep);
  } else if (d.form == CAMERA_PROP_FORM_ENUMERATION) {
    result.enumeration.resize(d.enumeration.size());
    for (size_t i = 0; ok && i < d.enumeration.size(); ++i) ok = decode(d.enumeration[i], result.enumeration[i]);
  }
  if (ok) out = std::move(result);
  return ok;
}

}  // namespace lumacord::device

using namespace lumacord;

namespace {

// Common last step of the public constructors and parsers: refuses a null out and turns the
// codec's bool into a BOOL.
BOOL Encoded(WORD dataType, const ptp::PropValue& value, CameraPropValue* out) {
  CameraPropValue encoded;
  if (out == nullptr || !device::EncodeCameraValue(dataType, value, encoded)) return FALSE;
  *out = std::move(encoded);
  return TRUE;
}

void Fill(const ptp::PropertyInfo& entry, CAMERA_PROP_INFO* info) {
  info->propertyCode = entry.code;
  info->name = entry.name;
  info->label = entry.label;
  info->dataType = entry.dataType;
  info->vendor = entry.vendor ? TRUE : FALSE;
}

}  // namespace

// Integer types only. The number is range-checked against the type and then stored as a bit
// pattern of the type's width.
BOOL CameraPropValue::FromInteger(WORD dataType, LONGLONG value, CameraPropValue* out) {
  const size_t width = ptp::dt::IntegerWidth(dataType);
  if (width == 0) return FALSE;
  // Widths of 8 bytes and more are kept out of this branch, because shifting a 64-bit number by 64
  // is undefined. For 16 bits, signed accepts -32768 to 32767 and unsigned 0 to 65535.
  if (width < 8) {
    const LONGLONG bits = static_cast<LONGLONG>(width) * 8;
    const bool fits = ptp::dt::IsSigned(dataType)
                          ? value >= -(LONGLONG{1} << (bits - 1)) && value < (LONGLONG{1} << (bits - 1))
                          : value >= 0 && value < (LONGLONG{1} << bits);
    if (!fits) return FALSE;
    // The mask removes the sign extension above the type's width: -2 as a 16-bit value becomes
    // 0xFFFE.
    return Encoded(dataType, ptp::PropValue{static_cast<ULONGLONG>(value) & ((ULONGLONG{1} << bits) - 1)}, out);
  }
  if (!ptp::dt::IsSigned(dataType) && value < 0) return FALSE;
  return Encoded(dataType, ptp::PropValue{static_cast<ULONGLONG>(value)}, out);
}

// Does no range check of its own; FitsType, called in EncodeCameraValue, decides whether the
// number suits the type.
BOOL CameraPropValue::FromUnsigned(WORD dataType, ULONGLONG value, CameraPropValue* out) {
  return ptp::dt::IntegerWidth(dataType) != 0 ? Encoded(dataType, ptp::PropValue{value}, out) : FALSE;
}

// A null text is treated as an empty string, not as an error.
BOOL CameraPropValue::FromText(LPCSTR text, CameraPropValue* out) {
  ptp::PropValue value;
  value.text = text != nullptr ? text : "";
  return Encoded(ptp::dt::String, value, out);
}

// Valid means that the bytes decode completely as dataType with none left over, the same test the
// conversions below apply before they write anything.
BOOL CameraPropValue::IsValid() const {
  ptp::PropValue decoded;
  return device::DecodeCameraValue(*this, decoded) ? TRUE : FALSE;
}

BOOL CameraPropValue::ToInteger(LONGLONG* value) const {
  ptp::PropValue decoded;
  if (value == nullptr || ptp::dt::IntegerWidth(dataType) == 0 || !device::DecodeCameraValue(*this, decoded)) {
    return FALSE;
  }
  // Signed types go through SignedValue, so 16-bit 0xFFFF gives -1.
  if (ptp::dt::IsSigned(dataType)) {
    *value = ptp::SignedValue(dataType, decoded.integer);
    return TRUE;
  }
  // An unsigned value of 2^63 or more has no LONGLONG equivalent and is refused instead of turning
  // negative; ToUnsigned can still return it.
  if (decoded.integer > static_cast<ULONGLONG>(INT64_MAX)) return FALSE;
  *value = static_cast<LONGLONG>(decoded.integer);
  return TRUE;
}

// Applies no sign conversion, so for a signed type the caller gets the decoded bits, not a check
// for negative numbers.
BOOL CameraPropValue::ToUnsigned(ULONGLONG* value) const {
  ptp::PropValue decoded;
  if (value == nullptr || ptp::dt::IntegerWidth(dataType) == 0 || !device::DecodeCameraValue(*this, decoded)) {
    return FALSE;
  }
  *value = decoded.integer;
  return TRUE;
}

BOOL CameraPropValue::ToText(CString* text) const {
  ptp::PropValue decoded;
  if (text == nullptr || dataType != ptp::dt::String || !device::DecodeCameraValue(*this, decoded)) return FALSE;
  *text = decoded.text;
  return TRUE;
}

// Splits an array into standalone values, each encoded again with the element type so that it can
// be used with the other methods. An empty array succeeds with an empty vector, and elements is
// replaced only when all entries encode.
BOOL CameraPropValue::ToElements(std::vector<CameraPropValue>* elements) const {
  ptp::PropValue decoded;
  if (elements == nullptr || !ptp::dt::IsArray(dataType) || !device::DecodeCameraValue(*this, decoded)) return FALSE;
  std::vector<CameraPropValue> result(decoded.elements.size());
  for (size_t i = 0; i < decoded.elements.size(); ++i) {
    if (!device::EncodeCameraValue(ptp::dt::ElementType(dataType), decoded.elements[i], result[i])) return FALSE;
  }
  *elements = std::move(result);
  return TRUE;
}

// The cheap type comparison comes first, because the description is decoded anew on each call,
// enumeration included. A description that does not decode allows nothing.
BOOL CameraPropDesc::Allows(const CameraPropValue& value) const {
  ptp::DevicePropDesc desc;
  ptp::PropValue decoded;
  return value.dataType == dataType && device::DecodeCameraDesc(*this, desc) &&
                 device::DecodeCameraValue(value, decoded) && ptp::Allows(desc, decoded)
             ? TRUE
             : FALSE;
}

// Valid indexes for GetCameraPropInfoAt run from 0 to this count less one.
int GetCameraPropInfoCount() { return static_cast<int>(ptp::PropertyTable().size()); }

BOOL GetCameraPropInfoAt(int index, CAMERA_PROP_INFO* info) {
  const auto table = ptp::PropertyTable();
  if (info == nullptr || index < 0 || static_cast<size_t>(index) >= table.size()) return FALSE;
  Fill(table[static_cast<size_t>(index)], info);
  return TRUE;
}

BOOL GetCameraPropInfo(WORD propCode, CAMERA_PROP_INFO* info) {
  const ptp::PropertyInfo* entry = ptp::FindProperty(propCode);
  if (info == nullptr || entry == nullptr) return FALSE;
  Fill(*entry, info);
  return TRUE;
}

// propCode is written only when the name is found.
BOOL FindCameraPropCode(LPCSTR name, WORD* propCode) {
  uint16_t code = 0;
  if (name == nullptr || propCode == nullptr || !ptp::FindPropertyCode(name, code)) return FALSE;
  *propCode = code;
  return TRUE;
}

// Exceptions stop here, so an empty result can mean bytes that do not decode or a failure while
// formatting.
CString FormatCameraPropValue(WORD propCode, const CameraPropValue& value) {
  try {
    ptp::PropValue decoded;
    if (!device::DecodeCameraValue(value, decoded)) return CString();
    return CString(ptp::FormatPropValue(propCode, value.dataType, decoded));
  } catch (...) {
    return CString();
  }
}

// Takes no property code, so the text depends on the data type and value alone.
CString FormatRawCameraPropValue(const CameraPropValue& value) {
  try {
    ptp::PropValue decoded;
    if (!device::DecodeCameraValue(value, decoded)) return CString();
    return CString(ptp::FormatRawPropValue(value.dataType, decoded));
  } catch (...) {
    return CString();
  }
}

BOOL ParseCameraPropValue(WORD propCode, WORD dataType, LPCSTR text, const CameraPropDesc* desc,
                          CameraPropValue* value) {
  try {
    if (text == nullptr || value == nullptr) return FALSE;
    ptp::DevicePropDesc decodedDesc;
    // A description that does not decode is treated like a null one: parsing goes on without it
    // instead of failing.
    const bool described = desc != nullptr && device::DecodeCameraDesc(*desc, decodedDesc);
    ptp::PropValue parsed;
    if (!ptp::ParsePropValue(propCode, dataType, text, described ? &decodedDesc : nullptr, parsed)) return FALSE;
    // Only the type's own limits are enforced here; whether the described property accepts the
    // value is a separate question for CameraPropDesc::Allows.
    return Encoded(dataType, parsed, value);
  } catch (...) {
    return FALSE;
  }
}

// Counterpart of FormatRawCameraPropValue: the text is read by data type, with no property code or
// description. Anything thrown becomes FALSE.
BOOL ParseRawCameraPropValue(WORD dataType, LPCSTR text, CameraPropValue* value) {
  try {
    ptp::PropValue parsed;
    if (text == nullptr || value == nullptr || !ptp::ParseRawPropValue(dataType, text, parsed)) return FALSE;
    return Encoded(dataType, parsed, value);
  } catch (...) {
    return FALSE;
  }
}
