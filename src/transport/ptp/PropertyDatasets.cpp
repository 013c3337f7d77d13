/*
 * Reads, writes and checks property values whose layout is known only from a data type code.
 * ReadPropValue and WritePropValue split the types into strings, arrays and scalars, and pass
 * scalars and array elements on to ReadScalar and WriteScalar. The description's Decode and Encode
 * build on them, using the one dataType for the defaults, the range and the enumeration alike.
 * Allows then tests a value against a description, with FitsType and RangeHolds guarding its
 * arithmetic.
 */
#include "transport/ptp/PropertyDatasets.h"

#include <algorithm>

#include "transport/ptp/PtpArray.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpString.h"

namespace lumacord::ptp {
namespace {

constexpr size_t kWideSize = 16;

bool ReadScalar(ByteReader& r, uint16_t type, PropValue& out) {
  switch (dt::ScalarWidth(type)) {
    case 1: { uint8_t v = 0; r.ReadU8(v); out.integer = v; break; }
    case 2: { uint16_t v = 0; r.ReadU16(v); out.integer = v; break; }
    case 4: { uint32_t v = 0; r.ReadU32(v); out.integer = v; break; }
    case 8: r.ReadU64(out.integer); break;
    case kWideSize: r.ReadBytes(out.wide, kWideSize); break;
    default: r.Fail(); break;
  }
  return r.Ok();
}

bool WriteScalar(ByteWriter& w, uint16_t type, const PropValue& v) {
  switch (dt::ScalarWidth(type)) {
    case 1: return w.WriteU8(static_cast<uint8_t>(v.integer));
    case 2: return w.WriteU16(static_cast<uint16_t>(v.integer));
    case 4: return w.WriteU32(static_cast<uint32_t>(v.integer));
    case 8: return w.WriteU64(v.integer);
    case kWideSize:
      // Failing the writer first makes the WriteBytes below refuse, so no value of the wrong size
      // reaches the output.
      if (v.wide.size() != kWideSize) w.Fail();
      return w.WriteBytes(v.wide);
    default: w.Fail(); return false;
  }
}

// The fewest bytes one value of the type takes on the wire.
size_t SmallestEncoding(uint16_t type) {
  // An empty string still takes its one count byte and an empty array its four-byte count. Decode
  // divides by this result, so it checks the type with dt::IsKnown beforehand.
  if (type == dt::String) return 1;
  if (dt::IsArray(type)) return 4;
  return dt::ScalarWidth(type);
}

// Width 8 is answered first because shifting a 64-bit value by 64 is undefined. For one byte, 255
// >> 8 is 0 and fits, while 256 >> 8 is 1 and does not. A negative number fits only as
// zero-extended bits: -1 as Int16 is 0xFFFF.
bool IntegerFits(uint16_t type, uint64_t raw) {
  const size_t width = dt::IntegerWidth(type);
  return width == 8 || (width != 0 && raw >> (8 * width) == 0);
}

// A range the description may carry: on an integer type of up to 64 bits,
// with a positive step and a minimum not above its maximum.
bool RangeHolds(const DevicePropDesc& d) {
  if (dt::IntegerWidth(d.dataType) == 0) return false;
  // The step is judged by its type: 0xFFFF is 65535 as UInt16 but -1 as Int16, which is refused.
  // Allows divides by the step, so zero must not pass either.
  const bool positiveStep = dt::IsSigned(d.dataType) ? SignedValue(d.dataType, d.rangeStep.integer) > 0
                                                     : d.rangeStep.integer > 0;
  return positiveStep && !IntegerLess(d.dataType, d.rangeMax.integer, d.rangeMin.integer);
}

}  // namespace

// Narrowing to the type's width first makes its top bit the sign, which widening then copies
// upward: 0xFF38 as Int16 gives -200.
int64_t SignedValue(uint16_t dataType, uint64_t raw) {
  switch (dataType) {
    case dt::Int8: return static_cast<int8_t>(raw);
    case dt::Int16: return static_cast<int16_t>(raw);
    case dt::Int32: return static_cast<int32_t>(raw);
    default: return static_cast<int64_t>(raw);
  }
}

// The raw bits alone would order negatives above positives: 0xFF is below 0x01 as Int8 (-1 and 1)
// but above it as UInt8.
bool IntegerLess(uint16_t dataType, uint64_t a, uint64_t b) {
  if (dt::IsSigned(dataType)) return SignedValue(dataType, a) < SignedValue(dataType, b);
  return a < b;
}

// Unused members must be empty because PropValue equality compares all of them; a stray text would
// keep a number from matching the same number in an enumeration. An array is checked element by
// element, and an empty one fits.
bool FitsType(uint16_t dataType, const PropValue& v) {
  if (dataType == dt::String) return v.integer == 0 && v.wide.empty() && v.elements.empty();
  if (!v.text.empty()) return false;
  if (dt::IsArray(dataType)) {
    const uint16_t element = dt::ElementType(dataType);
    return v.integer == 0 && v.wide.empty() &&
           std::all_of(v.elements.begin(), v.elements.end(), [&](const PropValue& e) { return FitsType(element, e); });
  }
  if (!v.elements.empty()) return false;
  if (dt::ScalarWidth(dataType) == kWideSize) return v.integer == 0 && v.wide.size() == kWideSize;
  return v.wide.empty() && IntegerFits(dataType, v.integer);
}

bool ReadPropValue(ByteReader& r, uint16_t dataType, PropValue& out) {
  // Clears what an earlier value of another type may have left, so just the member this type uses
  // is filled.
  out = PropValue{};
  if (dataType == dt::String) return ReadPtpString(r, out.text);
  if (dt::IsArray(dataType)) {
    const uint16_t element = dt::ElementType(dataType);
    return ReadArray(
        r, out.elements, [element](ByteReader& reader, PropValue& v) { return ReadScalar(reader, element, v); },
        dt::ScalarWidth(element));
  }
  return ReadScalar(r, dataType, out);
}

bool WritePropValue(ByteWriter& w, uint16_t dataType, const PropValue& v) {
  if (dataType == dt::String) return WritePtpString(w, v.text);
  if (dt::IsArray(dataType)) {
    const uint16_t element = dt::ElementType(dataType);
    return WriteArray(w, v.elements, [element](ByteWriter& writer, const PropValue& e) {
      return WriteScalar(writer, element, e);
    });
  }
  return WriteScalar(w, dataType, v);
}

bool Decode(ByteReader& r, DevicePropDesc& out) {
  r.ReadU16(out.propertyCode);
  r.ReadU16(out.dataType);
  r.ReadU8(out.getSet);
  out.enumeration.clear();
  // Only the members of the form that is read get filled below, so a reused output must lose its
  // old range and enumeration first.
  out.rangeMin = out.rangeMax = out.rangeStep = PropValue{};
  // The type decides how many bytes each following value takes, so an unknown one has to stop the
  // decoding here.
  if (!r.Ok() || !dt::IsKnown(out.dataType) || out.getSet > 1) {
    r.Fail();
    return false;
  }
  ReadPropValue(r, out.dataType, out.factoryDefault);
  ReadPropValue(r, out.dataType, out.current);
  uint8_t form = 0;
  r.ReadU8(form);
  if (!r.Ok()) return false;
  switch (form) {
    case 0: out.form = DevicePropDesc::Form::None; break;
    case 1:
      out.form = DevicePropDesc::Form::Range;
      ReadPropValue(r, out.dataType, out.rangeMin);
      ReadPropValue(r, out.dataType, out.rangeMax);
      ReadPropValue(r, out.dataType, out.rangeStep);
      if (r.Ok() && !RangeHolds(out)) r.Fail();
      break;
    case 2: {
      out.form = DevicePropDesc::Form::Enumeration;
      uint16_t count = 0;
      // With 10 bytes left and a UInt16 type, the check below admits a count of 5 and refuses 6.
      r.ReadU16(count);
      // A count beyond what the bytes can hold fails before anything is
      // allocated.
      if (count > r.Remaining() / SmallestEncoding(out.dataType)) {
        r.Fail();
        break;
      }
      out.enumeration.resize(count);
      for (auto& value : out.enumeration) ReadPropValue(r, out.dataType, value);
      break;
    }
    default: r.Fail(); break;
  }
  return r.Ok();
}

bool Encode(ByteWriter& w, const DevicePropDesc& v) {
  w.WriteU16(v.propertyCode);
  w.WriteU16(v.dataType);
  w.WriteU8(v.getSet);
  WritePropValue(w, v.dataType, v.factoryDefault);
  WritePropValue(w, v.dataType, v.current);
  w.WriteU8(static_cast<uint8_t>(v.form));
  if (v.form == DevicePropDesc::Form::Range) {
    WritePropValue(w, v.dataType, v.rangeMin);
    WritePropValue(w, v.dataType, v.rangeMax);
    WritePropValue(w, v.dataType, v.rangeStep);
  } else if (v.form == DevicePropDesc::Form::Enumeration) {
    // The count field has 16 bits, so 65536 values would be written as a count of 0; failing first
    // keeps that count out of the output.
    if (v.enumeration.size() > UINT16_MAX) w.Fail();
    w.WriteU16(static_cast<uint16_t>(v.enumeration.size()));
    for (const auto& value : v.enumeration) WritePropValue(w, v.dataType, value);
  }
  return w.Ok();
}

bool Allows(const DevicePropDesc& d, const PropValue& v) {
  if (!FitsType(d.dataType, v)) return false;
  switch (d.form) {
    case DevicePropDesc::Form::Range: {
      // Ensures a step above zero for the remainder below and a type of at most 64 bits.
      if (!RangeHolds(d)) return false;
      // Example for Int16: with lo -3000 (0xF448), raw 0 and step 500, the subtraction wraps, but
      // its low 16 bits are 0x0BB8, or 3000. 3000 % 500 is 0, so the value is allowed; raw 100
      // leaves 100 and is refused.
      const uint64_t raw = v.integer, lo = d.rangeMin.integer, hi = d.rangeMax.integer;
      if (IntegerLess(d.dataType, raw, lo) || IntegerLess(d.dataType, hi, raw)) return false;
      // raw >= lo, so the difference is the distance whatever the sign.
      const uint64_t distance = (raw - lo) & (dt::IntegerWidth(d.dataType) == 8
                                                  ? ~uint64_t{0}
                                                  : (uint64_t{1} << (8 * dt::IntegerWidth(d.dataType))) - 1);
      const uint64_t step = dt::IsSigned(d.dataType) ? static_cast<uint64_t>(SignedValue(d.dataType, d.rangeStep.integer))
                                                     : d.rangeStep.integer;
      return distance % step == 0;
    }
    case DevicePropDesc::Form::Enumeration:
      return std::find(d.enumeration.begin(), d.enumeration.end(), v) != d.enumeration.end();
    case DevicePropDesc::Form::None:
      return true;
  }
  // Reached only when form holds a number outside the enum; such a description allows nothing.
  return false;
}

}  // namespace lumacord::ptp
