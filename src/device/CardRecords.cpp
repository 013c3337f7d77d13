/*
 * Turns raw card datasets from the camera into the library's plain structs. The public functions
 * decode into locals and write the caller's output only after the last check has passed, which is
 * how a false return leaves it untouched. Both ID lists go through one template that insists on
 * reaching the end of the data, while the storage and object decoders copy field by field and let
 * trailing bytes be. Object dates pass through the date parser here, and a JPEG thumbnail is
 * walked segment by segment for its size before its bytes are kept.
 */
#include "device/CardRecords.h"

#include <cctype>

#include "device/DownloadNames.h"
#include "transport/ptp/Datasets.h"

namespace lumacord::device {
namespace {

// Reads `count` decimal digits at text[at]; false when one is not a digit.
bool Digits(const std::string& text, size_t at, size_t count, int& value) {
  // The value is overwritten even when the call fails ("20x4" leaves 20), so callers use it only
  // after true. Text that ends too early counts as a failure, which lets callers ask for positions
  // past the end.
  value = 0;
  for (size_t i = at; i < at + count; ++i) {
    // The cast matters: isdigit is undefined for a negative char, which a byte above 0x7F becomes
    // where char is signed.
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// Big-endian 16 bits, as JPEG writes them.
bool ReadBigEndian16(ptp::ByteReader& reader, uint16_t& value) {
  uint8_t high = 0, low = 0;
  if (!reader.ReadU8(high) || !reader.ReadU8(low)) return false;
  // The bytes 01 E0 give 0x01E0, which is 480.
  value = static_cast<uint16_t>(high << 8 | low);
  return true;
}

bool IsFrameHeader(uint8_t marker) {
  // SOF0 ... SOF15 except DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// Walks a JPEG's segments from after SOI to its first frame header.
bool ReadJpegFrameSize(ptp::ByteReader& reader, DWORD& width, DWORD& height) {
  for (;;) {
    uint8_t prefix = 0, marker = 0;
    // A marker must stand exactly where the previous segment ended; the walk does not search ahead
    // for the next FF.
    if (!reader.ReadU8(prefix) || prefix != 0xFF || !reader.ReadU8(marker)) return false;
    // Fill bytes before a marker.
    while (marker == 0xFF) {
      if (!reader.ReadU8(marker)) return false;
    }
    // Markers without a length: TEM, RSTn; SOS or EOI before a frame is no picture.
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xDA || marker == 0xD9 || marker == 0xD8) return false;
    uint16_t length = 0;
    // The length counts its own two bytes, so anything below 2 is impossible and would wrap the
    // subtraction below to a huge size.
    if (!ReadBigEndian16(reader, length) || length < 2) return false;
    // The loop relies on this taking the whole segment from the reader, so that continue lands on
    // the next marker. Reading the frame fields from the segment also keeps them from running into
    // what follows it.
    ptp::ByteReader segment = reader.Sub(length - 2u);
    if (!segment.Ok()) return false;
    if (!IsFrameHeader(marker)) continue;
    uint8_t precision = 0;
    uint16_t lines = 0, samples = 0;
    // The height comes before the width: 08 01 E0 02 80 is precision 8, 480 lines and 640 samples
    // per line.
    if (!segment.ReadU8(precision) || !ReadBigEndian16(segment, lines) || !ReadBigEndian16(segment, samples)) {
      return false;
    }
    width = samples;
    height = lines;
    return true;
  }
}

// A dataset that is one array of 32-bit IDs, nothing after it.
template <class Dataset, class Ids>
bool DecodeWholeIdArray(const BYTE* data, size_t size, Ids Dataset::*member, std::vector<DWORD>& out) {
  ptp::ByteReader reader(data, size);
  Dataset decoded;
  // Leftover bytes mean that the count and the data disagree, so the list is refused rather than
  // handed out short.
  if (!ptp::Decode(reader, decoded) || !reader.AtEnd()) return false;
  const Ids& ids = decoded.*member;
  out.assign(ids.begin(), ids.end());
  return true;
}

}  // namespace

bool DecodeCameraStorageIds(const BYTE* data, size_t size, std::vector<DWORD>& ids) {
  return DecodeWholeIdArray(data, size, &ptp::StorageIds::ids, ids);
}

bool DecodeCameraStorage(const BYTE* data, size_t size, DWORD storageId, CameraStorage& storage) {
  ptp::ByteReader reader(data, size);
  ptp::StorageInfo info;
  if (!ptp::Decode(reader, info)) return false;
  CameraStorage result;
  result.storageId = storageId;
  result.storageType = info.storageType;
  result.filesystemType = info.filesystemType;
  result.accessCapability = info.accessCapability;
  result.maxCapacity = info.maxCapacity;
  result.freeSpaceInBytes = info.freeSpaceInBytes;
  result.freeSpaceInImages = info.freeSpaceInImages;
  result.description = CString(info.storageDescription);
  result.volumeLabel = CString(info.volumeLabel);
  storage = std::move(result);
  return true;
}

bool DecodeCameraObjectHandles(const BYTE* data, size_t size, std::vector<DWORD>& handles) {
  return DecodeWholeIdArray(data, size, &ptp::ObjectHandles::handles, handles);
}

bool DecodeCameraObjectInfo(const BYTE* data, size_t size, DWORD handle, CameraObjectInfo& info) {
  ptp::ByteReader reader(data, size);
  ptp::ObjectInfo decoded;
  if (!ptp::Decode(reader, decoded)) return false;
  CameraObjectInfo result;
  result.handle = handle;
  result.storageId = decoded.storageId;
  result.parent = decoded.parentObject;
  result.format = decoded.objectFormat;
  result.protectionStatus = decoded.protectionStatus;
  result.size = decoded.objectCompressedSize;
  result.thumbFormat = decoded.thumbFormat;
  result.thumbSize = decoded.thumbCompressedSize;
  result.thumbWidth = decoded.thumbPixWidth;
  result.thumbHeight = decoded.thumbPixHeight;
  result.imageWidth = decoded.imagePixWidth;
  result.imageHeight = decoded.imagePixHeight;
  result.imageBitDepth = decoded.imageBitDepth;
  result.associationType = decoded.associationType;
  result.associationDesc = decoded.associationDesc;
  result.sequenceNumber = decoded.sequenceNumber;
  result.name = CString(decoded.filename);
  result.keywords = CString(decoded.keywords);
  // The parser writes only on success, so an unusable date leaves the time as CameraObjectInfo
  // initialised it, and the flag is what tells callers whether to read it.
  result.hasCaptureTime = ParsePtpDateTime(decoded.captureDate, result.captureTime) ? TRUE : FALSE;
  result.hasModificationTime = ParsePtpDateTime(decoded.modificationDate, result.modificationTime) ? TRUE : FALSE;
  info = std::move(result);
  return true;
}

bool ParsePtpDateTime(const std::string& text, SYSTEMTIME& time) {
  int year, month, day, hour, minute, second;
  // The date digits fill positions 0 to 7, the T is at 8 and the time runs from 9 to 14, hence the
  // minimum of 15 characters: "20240229T134501" is 29 February 2024, 13:45:01.
  if (!Digits(text, 0, 4, year) || !Digits(text, 4, 2, month) || !Digits(text, 6, 2, day) || text.size() < 15 ||
      text[8] != 'T' || !Digits(text, 9, 2, hour) || !Digits(text, 11, 2, minute) || !Digits(text, 13, 2, second)) {
    return false;
  }
  // Second 60 is let through because ISO 8601 writes a leap second that way.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  // What may follow: tenths of a second, then a zone ("Z" or +/-hhmm).
  size_t at = 15;
  int unused = 0;
  if (at < text.size() && text[at] == '.') {
    // Exactly one digit may follow the point. With ".25" the 5 is left where the zone belongs, and
    // the text is refused.
    if (!Digits(text, at + 1, 1, unused)) return false;
    at += 2;
  }
  if (at < text.size()) {
    const char zone = text[at];
    // An offset must end the text: from its sign there are five characters, as in "+0900". Its
    // digits are checked but not applied, so the result stays in the camera's local time.
    const bool offset = (zone == '+' || zone == '-') && text.size() == at + 5 && Digits(text, at + 1, 4, unused);
    if (!offset && !(zone == 'Z' && text.size() == at + 1)) return false;
  }
  SYSTEMTIME result{};
  result.wYear = static_cast<WORD>(year);
  result.wMonth = static_cast<WORD>(month);
  result.wDay = static_cast<WORD>(day);
  result.wHour = static_cast<WORD>(hour);
  result.wMinute = static_cast<WORD>(minute);
  result.wSecond = static_cast<WORD>(second);
  time = result;
  return true;
}

bool DecodeCameraThumbnail(const BYTE* data, size_t size, CameraThumbnail& thumbnail) {
  // The size limit is tested before anything is parsed or copied, so an oversized thumbnail costs
  // no allocation.
  if (data == nullptr || size == 0 || size > CAMERA_THUMBNAIL_MAX_BYTES) return false;
  DWORD width = 0, height = 0;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xD8) {
    // The walk expects to start after SOI, and would refuse a second one, so the two bytes already
    // matched are skipped.
    ptp::ByteReader reader(data + 2, size - 2);
    if (!ReadJpegFrameSize(reader, width, height)) return false;
  }
  // Copied only after the walk succeeded, and with the SOI included, so the stored bytes are the
  // complete picture.
  thumbnail.data.assign(data, data + size);
  thumbnail.width = width;
  thumbnail.height = height;
  return true;
}

}  // namespace lumacord::device

CString CameraObjectFileName(const CameraObjectInfo& info) {
  // Goes through the download naming rules, so the name is already cleaned for use in a path; it
  // is empty when the camera's name leaves no base.
  return lumacord::device::CardObjectFileName(info.name, info.format);
}
