#include "wireless/WsText.h"

#include <cstring>

#include "lumacord/CameraDevice.h"
#include "lumacord/platform/Text.h"
#include "wireless/WsSecret.h"

namespace lumacord::wireless {
namespace {

size_t TextLength(const char* text, size_t maxBytes) { return text == nullptr ? 0 : strnlen(text, maxBytes); }

}  // namespace

bool WritePtpText(ptp::ByteWriter& writer, const char* text, size_t maxBytes, bool lowByte) {
  // The units a PTP string carries and the converter's NUL: longer text is
  // cut there, never inside a surrogate pair.
  char16_t units[kMaxPtpTextUnits + 1];
  ScopedWipe wipeUnits(units, sizeof units);
  const size_t count = platform::Utf8ToUtf16Field(text, TextLength(text, maxBytes), units, kMaxPtpTextUnits + 1);
  writer.WriteU8(static_cast<uint8_t>(count + 1));
  for (size_t i = 0; i < count; ++i) {
    const auto unit = static_cast<uint16_t>(units[i]);
    writer.WriteU16(lowByte ? unit : static_cast<uint16_t>(unit << 8));
  }
  return writer.WriteU16(0);
}

bool WriteByteArrayText(ptp::ByteWriter& writer, const char* text, size_t maxBytes) {
  const size_t length = TextLength(text, maxBytes);
  if (length > UINT32_MAX) {
    writer.Fail();
    return false;
  }
  writer.WriteU32(static_cast<uint32_t>(length));
  return writer.WriteBytes(text, length);
}

bool ReadPtpTextField(ptp::ByteReader& reader, char* field, size_t width) {
  uint8_t count = 0;
  if (!reader.ReadU8(count)) return false;
  char16_t units[255];
  ScopedWipe wipeUnits(units, sizeof units);
  for (size_t i = 0; i < count; ++i) {
    uint16_t unit = 0;
    if (!reader.ReadU16(unit)) return false;
    units[i] = static_cast<char16_t>(unit);
  }
  // Conversion stops at the first zero unit; a missing terminator is
  // accepted, the count decides.
  platform::Utf16ToUtf8Field(units, count, field, width);
  return true;
}

bool ReadByteArrayTextField(ptp::ByteReader& reader, char* field, size_t width) {
  uint32_t length = 0;
  if (!reader.ReadU32(length)) return false;
  if (length > reader.Remaining()) {
    reader.Fail();
    return false;
  }
  platform::CopyUtf8Field(reinterpret_cast<const char*>(reader.Peek()), length, field, width);
  return reader.Skip(length);
}

}  // namespace lumacord::wireless

// --- The encoders as members of the device --------------------------------------

namespace ws = lumacord::wireless;

int CameraDevice::convertAsciiStringToPTPString(const char* text, BYTE* buffer, WORD offset, bool flag) {
  auto writer = lumacord::ptp::ByteWriter::WithCapacity(ws::kMaxPtpStringBytes);
  int written = 0;
  if (ws::WritePtpText(writer, text, SIZE_MAX, flag)) {
    written = static_cast<int>(writer.Size());
    std::memcpy(buffer + offset, writer.Bytes().data(), writer.Size());
  }
  std::vector<uint8_t> bytes = writer.Take();
  ws::SecureWipe(bytes);
  return written;
}

int CameraDevice::convertAsciiStringToAUInt8(const char* text, BYTE* buffer, WORD offset) {
  const size_t length = ws::TextLength(text, SIZE_MAX);
  const auto count = static_cast<uint32_t>(length);
  BYTE* out = buffer + offset;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<BYTE>(count >> (8 * i));
  if (length > 0) std::memcpy(out + 4, text, length);
  return static_cast<int>(length + 4);
}
