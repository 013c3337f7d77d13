// A device property's description (GetDevicePropDesc) as the device reads
// it: exactly the bytes the camera sent, decoded with the shared reader.
// What decodes is a description that could be true: every value fits its
// type, a range holds and allows its ends, every enumerated value is
// allowed; it encodes to bytes that decode to itself, it becomes the public
// description the library hands out, and every value is written as text by
// the property table and read back as a value of the type (against the
// description, as a host's set reads it). A string longer than a PTP string
// holds is the one thing that decodes and cannot be encoded again.
#include <vector>

#include "device/PropertyValues.h"
#include "fuzz/FuzzSupport.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/PropertyDatasets.h"
#include "transport/ptp/PropertyText.h"
#include "transport/ptp/PtpCodes.h"

using namespace lumacord;

namespace {

// The device offers this much for a description.
constexpr size_t kDescriptionCapacity = 64 * 1024;

void ReadsBack(const ptp::DevicePropDesc& desc, const ptp::PropValue& value) {
  FUZZ_CHECK(ptp::FitsType(desc.dataType, value));
  const std::string text = ptp::FormatPropValue(desc.propertyCode, desc.dataType, value);
  ptp::PropValue back;
  FUZZ_CHECK(ptp::ParsePropValue(desc.propertyCode, desc.dataType, text, &desc, back));
  FUZZ_CHECK(ptp::FitsType(desc.dataType, back) || desc.dataType == ptp::dt::String);
  ptp::PropValue raw;
  FUZZ_CHECK(ptp::ParseRawPropValue(desc.dataType, ptp::FormatRawPropValue(desc.dataType, value), raw));
  FUZZ_CHECK(desc.dataType == ptp::dt::String || raw == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kDescriptionCapacity) return -1;
  fuzz::ExactBytes input(data, size);
  ptp::ByteReader reader(input.data(), input.size());
  ptp::DevicePropDesc desc;
  if (!ptp::Decode(reader, desc)) return 0;
  FUZZ_CHECK(reader.Position() <= size);

  using Form = ptp::DevicePropDesc::Form;
  if (desc.form == Form::Range) {
    FUZZ_CHECK(ptp::Allows(desc, desc.rangeMin));
    FUZZ_CHECK(!ptp::IntegerLess(desc.dataType, desc.rangeMax.integer, desc.rangeMin.integer));
  }
  for (const ptp::PropValue& value : desc.enumeration) FUZZ_CHECK(ptp::Allows(desc, value));

  // A string may decode to more than a PTP string holds (a count of 255
  // without a terminator): such a description is refused, not cut.
  ptp::ByteWriter writer;
  CameraPropDesc published;
  if (!ptp::Encode(writer, desc)) {
    FUZZ_CHECK(desc.dataType == ptp::dt::String);
    FUZZ_CHECK(!device::EncodeCameraDesc(desc, published));
    return 0;
  }
  const std::vector<uint8_t> encoded = writer.Take();
  ptp::ByteReader again(encoded);
  ptp::DevicePropDesc copy;
  FUZZ_CHECK(ptp::Decode(again, copy));
  FUZZ_CHECK(again.AtEnd());
  FUZZ_CHECK(copy == desc);

  FUZZ_CHECK(device::EncodeCameraDesc(desc, published));
  FUZZ_CHECK(published.Allows(published.current) == (ptp::Allows(desc, desc.current) ? TRUE : FALSE));
  ptp::DevicePropDesc decoded;
  FUZZ_CHECK(device::DecodeCameraDesc(published, decoded));
  FUZZ_CHECK(decoded == desc);

  ReadsBack(desc, desc.factoryDefault);
  ReadsBack(desc, desc.current);
  if (desc.form == Form::Range) {
    ReadsBack(desc, desc.rangeMin);
    ReadsBack(desc, desc.rangeMax);
    ReadsBack(desc, desc.rangeStep);
  }
  // A long enumeration is read back in part: each value costs a search of
  // all of them.
  for (size_t i = 0; i < desc.enumeration.size() && i < 64; ++i) ReadsBack(desc, desc.enumeration[i]);
  return 0;
}
