/*
 * Converts between UTF-8 text and the counted UTF-16 strings of PTP; both writers share one helper
 * and differ only in how they encode empty text.
 */
#include "transport/ptp/PtpString.h"

#include "lumacord/platform/Text.h"

namespace lumacord::ptp {
namespace {

bool WriteUnits(ByteWriter& writer, const std::u16string& units, bool emptyAsTerminator) {
  // The count byte includes the terminator, so 254 units give 255, the most it can hold.
  if (units.size() > kMaxPtpStringUnits) {
    writer.Fail();
    return false;
  }
  if (units.empty() && !emptyAsTerminator) return writer.WriteU8(0);
  writer.WriteU8(static_cast<uint8_t>(units.size() + 1));
  for (char16_t u : units) writer.WriteU16(static_cast<uint16_t>(u));
  return writer.WriteU16(0);
}

}  // namespace

bool ReadPtpString(ByteReader& reader, std::string& utf8) {
  uint8_t count = 0;
  if (!reader.ReadU8(count)) return false;
  std::u16string units;
  units.reserve(count);
  bool ended = false;
  for (uint8_t k = 0; k < count; ++k) {
    uint16_t unit = 0;
    if (!reader.ReadU16(unit)) return false;
    // Later units are dropped but still read, so the reader ends up behind the whole string and
    // the next field starts in the right place.
    if (unit == 0) ended = true;
    if (!ended) units += static_cast<char16_t>(unit);
  }
  utf8 = platform::Utf16ToUtf8(units);
  return true;
}

bool WritePtpString(ByteWriter& writer, const std::string& utf8) {
  return WriteUnits(writer, platform::Utf8ToUtf16(utf8), false);
}

bool WritePtpStringTerminated(ByteWriter& writer, const std::string& utf8) {
  return WriteUnits(writer, platform::Utf8ToUtf16(utf8), true);
}

}  // namespace lumacord::ptp
