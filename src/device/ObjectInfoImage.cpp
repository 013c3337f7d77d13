#include "device/ObjectInfoImage.h"

#include <bit>
#include <cstring>
#include <string>

#include "lumacord/platform/Text.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/PtpString.h"

namespace lumacord::device {

namespace {

// The record is the dataset's bytes as they stand, read in place.
static_assert(std::endian::native == std::endian::little);

// The Filename string starts right after the fixed part of the dataset.
constexpr size_t kFileNameOffset = 52;

// Copies UTF-8 text cut to maxBytes at a character boundary.
CString CutText(const std::string& text, size_t maxBytes) {
  std::string field(maxBytes + 1, '\0');
  const size_t length = platform::CopyUtf8Field(text.data(), text.size(), field.data(), field.size());
  field.resize(length);
  return CString(std::move(field));
}

// The number formed by the leading digits of text[first, first + count).
WORD LeadingNumber(const char* text, size_t length, size_t first, size_t count) {
  unsigned value = 0;
  for (size_t i = first; i < first + count && i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return static_cast<WORD>(value);
}

}  // namespace

void ParseCaptureDate(const char* text, SYSTEMTIME& time) {
  const size_t length = text != nullptr ? std::strlen(text) : 0;
  time.wYear = LeadingNumber(text, length, 0, 4);
  time.wMonth = LeadingNumber(text, length, 4, 2);
  time.wDay = LeadingNumber(text, length, 6, 2);
  time.wHour = LeadingNumber(text, length, 9, 2);
  time.wMinute = LeadingNumber(text, length, 11, 2);
  time.wSecond = LeadingNumber(text, length, 13, 2);
}

bool DecodeObjectInfoImage(const BYTE* data, size_t size, STRUCT_OBJECTINFO_IMAGE& info, CString& fileName,
                           SYSTEMTIME& captureTime) {
  if (data == nullptr || size < sizeof(STRUCT_OBJECTINFO_IMAGE)) return false;
  ptp::ByteReader reader(data, size);
  std::string name, date;
  if (!reader.Skip(kFileNameOffset) || !ptp::ReadPtpString(reader, name) || !ptp::ReadPtpString(reader, date)) {
    return false;
  }
  std::memcpy(&info, data, sizeof(STRUCT_OBJECTINFO_IMAGE));
  fileName = CutText(name, kObjectFileNameMaxBytes);
  const CString cutDate = CutText(date, kCaptureDateMaxBytes);
  ParseCaptureDate(cutDate, captureTime);
  return true;
}

}  // namespace lumacord::device
