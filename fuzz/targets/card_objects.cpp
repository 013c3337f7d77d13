// The card datasets as the card commands decode them (device/CardRecords.h):
// the first byte picks the decoder, the rest is exactly the camera's bytes.
//   0 GetStorageIDs   1 StorageInfo   2 GetObjectHandles
//   3 ObjectInfo as a listing's entry   4 a thumbnail
// A dataset the decoder takes must be one the shared codec reads the same
// way, and what it hands out must be what the bytes say.
#include <cstring>
#include <string>
#include <vector>

#include "device/CardRecords.h"
#include "fuzz/FuzzSupport.h"
#include "transport/ptp/Datasets.h"

using namespace lumacord;

namespace {

// The year is not checked and the day is not matched to its month, so 31 February passes; second
// 60 leaves room for a leap second.
bool ValidTime(const SYSTEMTIME& t) {
  return t.wMonth >= 1 && t.wMonth <= 12 && t.wDay >= 1 && t.wDay <= 31 && t.wHour <= 23 && t.wMinute <= 59 &&
         t.wSecond <= 60 && t.wDayOfWeek == 0 && t.wMilliseconds == 0;
}

// The 7 put in beforehand shows that a refusal leaves the caller's list alone and that success
// replaces it rather than appending.
void IdArray(const uint8_t* data, size_t size, bool handles) {
  std::vector<DWORD> ids = {7};
  const bool ok = handles ? device::DecodeCameraObjectHandles(data, size, ids)
                          : device::DecodeCameraStorageIds(data, size, ids);
  if (!ok) {
    FUZZ_CHECK(ids == std::vector<DWORD>{7});
    return;
  }
  // A four-byte count and four bytes for each id must fill the input exactly: two ids take 12
  // bytes, an empty list 4.
  FUZZ_CHECK(size == 4 + 4 * ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    DWORD wire;
    // Copied because the position may be unaligned for a DWORD; the comparison takes the wire's
    // little-endian order to be the host's.
    std::memcpy(&wire, data + 4 + 4 * i, sizeof wire);
    FUZZ_CHECK(ids[i] == wire);
  }
}

void ObjectInfo(const uint8_t* data, size_t size) {
  CameraObjectInfo info;
  info.name = "untouched";
  const auto codec = ptp::DecodeBytes<ptp::ObjectInfo>(data, size);
  // The handle is not part of the dataset, so the caller supplies it and the record must carry it.
  if (!device::DecodeCameraObjectInfo(data, size, 0x1234, info)) {
    FUZZ_CHECK(!codec);
    FUZZ_CHECK(info.name == "untouched");
    return;
  }
  FUZZ_CHECK(codec.has_value());
  FUZZ_CHECK(info.handle == 0x1234);
  FUZZ_CHECK(info.storageId == codec->storageId && info.parent == codec->parentObject);
  FUZZ_CHECK(info.format == codec->objectFormat && info.size == codec->objectCompressedSize);
  FUZZ_CHECK(std::string(info.name) == codec->filename);
  FUZZ_CHECK(!info.hasCaptureTime || ValidTime(info.captureTime));
  FUZZ_CHECK(!info.hasModificationTime || ValidTime(info.modificationTime));
  // The capture date is parsed a second time from the codec's text: the flag must be set exactly
  // when that text parses. The modification time gets only the range check above.
  SYSTEMTIME again{};
  FUZZ_CHECK(device::ParsePtpDateTime(codec->captureDate, again) == (info.hasCaptureTime != FALSE));
}

void Storage(const uint8_t* data, size_t size) {
  CameraStorage storage;
  storage.volumeLabel = "untouched";
  const auto codec = ptp::DecodeBytes<ptp::StorageInfo>(data, size);
  if (!device::DecodeCameraStorage(data, size, 0x00010001, storage)) {
    // Refusal must be mutual: a dataset that only one of the two decoders takes stops the run.
    FUZZ_CHECK(!codec && storage.volumeLabel == "untouched");
    return;
  }
  FUZZ_CHECK(codec && storage.storageId == 0x00010001 && storage.maxCapacity == codec->maxCapacity);
  FUZZ_CHECK(std::string(storage.volumeLabel) == codec->volumeLabel);
}

void Thumbnail(const uint8_t* data, size_t size) {
  CameraThumbnail thumbnail;
  thumbnail.width = 9;
  if (!device::DecodeCameraThumbnail(data, size, thumbnail)) {
    FUZZ_CHECK(thumbnail.width == 9 && thumbnail.data.empty());
    // Only empty input or data starting with the JPEG marker FF D8 may be refused. Bytes such as
    // 00 01 must be accepted, with width and height 0.
    FUZZ_CHECK(size == 0 || (size >= 2 && data[0] == 0xFF && data[1] == 0xD8));
    return;
  }
  FUZZ_CHECK(thumbnail.data.size() == size && std::memcmp(thumbnail.data.data(), data, size) == 0);
  FUZZ_CHECK(thumbnail.width <= 0xFFFF && thumbnail.height <= 0xFFFF);
  const bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
  FUZZ_CHECK(jpeg || (thumbnail.width == 0 && thumbnail.height == 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Returning -1 tells libFuzzer to keep the input out of its corpus.
  if (size < 1) return -1;
  fuzz::ExactBytes input(data + 1, size - 1);
  switch (data[0]) {
    case 0: IdArray(input.data(), input.size(), false); break;
    case 1: Storage(input.data(), input.size()); break;
    case 2: IdArray(input.data(), input.size(), true); break;
    case 3: ObjectInfo(input.data(), input.size()); break;
    case 4: Thumbnail(input.data(), input.size()); break;
    default: return -1;
  }
  return 0;
}
