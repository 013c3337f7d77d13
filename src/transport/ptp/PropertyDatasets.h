// Device properties in their ISO 15740 encoding: a value of any of the
// standard's data types, and a property's description (the DevicePropDesc
// dataset of GetDevicePropDesc, 0x1014).
//
// Decode never reads past the reader's data and refuses a description that
// cannot be true: an unknown data type or form, a GetSet other than 0 or 1, a
// range on a type that has no order (strings, arrays, 128-bit integers), a
// range whose step is not positive or whose minimum lies above its maximum,
// and an enumeration that announces more values than its bytes can hold
// (refused before anything is allocated). A value of the wrong width shows
// up as a description that runs past its data or one that leaves bytes
// behind; a caller that holds exactly one description (the device's data
// phase) refuses the latter too. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"

namespace lumacord::ptp {

// One device-property value. Integers of up to 64 bits keep their raw bits,
// zero-extended, in `integer` (SignedValue widens the signed types); an
// INT128 or UINT128 is `wide`, its 16 bytes little-endian; a string is
// `text` (UTF-8); an array's elements are `elements`, each a value of the
// array's element type. The members a type does not use stay empty.
struct PropValue {
  PropValue() = default;
  explicit PropValue(uint64_t integerValue, std::string textValue = {})
      : integer(integerValue), text(std::move(textValue)) {}
  uint64_t integer = 0;
  std::string text;
  std::vector<uint8_t> wide;
  std::vector<PropValue> elements;
  bool operator==(const PropValue&) const = default;
};

// Reads one value of the data type (dt::...); fails (reader failed) for a
// type the standard does not define and for data that ends early. Integers
// are written in their type's width (higher bits are dropped); a 128-bit
// value needs its 16 bytes and a string at most 254 UTF-16 units.
bool ReadPropValue(ByteReader& reader, uint16_t dataType, PropValue& out);
bool WritePropValue(ByteWriter& writer, uint16_t dataType, const PropValue& value);
// The raw bits of an integer of the type, sign-extended for the signed types.
int64_t SignedValue(uint16_t dataType, uint64_t raw);
// Whether a holds a smaller integer than b, taking the type's sign into account.
bool IntegerLess(uint16_t dataType, uint64_t a, uint64_t b);
// Whether the value has the type's shape: an integer within its width, 16
// bytes for a 128-bit integer, elements that fit an array's element type,
// nothing in the members the type does not use.
bool FitsType(uint16_t dataType, const PropValue& value);

struct DevicePropDesc {
  enum class Form : uint8_t { None = 0, Range = 1, Enumeration = 2 };
  uint16_t propertyCode = 0;
  uint16_t dataType = 0;
  uint8_t getSet = 0;  // 0 = read-only, 1 = read-write
  PropValue factoryDefault;
  PropValue current;
  Form form = Form::None;
  PropValue rangeMin, rangeMax, rangeStep;   // Form::Range
  std::vector<PropValue> enumeration;        // Form::Enumeration
  bool operator==(const DevicePropDesc&) const = default;
};
bool Decode(ByteReader& reader, DevicePropDesc& out);
bool Encode(ByteWriter& writer, const DevicePropDesc& value);

// Whether the description allows the value: it has the property's type, and
// lies within the range on its step (counted from the minimum) or is one of
// the enumerated values. A property without a form allows every value of
// its type. Whether the property may be set at all is getSet's business.
bool Allows(const DevicePropDesc& desc, const PropValue& value);

}  // namespace lumacord::ptp
