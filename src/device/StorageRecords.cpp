#include "device/StorageRecords.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "transport/ptp/ByteReader.h"

namespace lumacord::device {

void DecodeStorageIds(const BYTE* data, size_t size, CDWordArray& ids) {
  ptp::ByteReader reader(data, size);
  uint32_t count = 0;
  uint32_t id = 0;
  if (!reader.ReadU32(count)) return;
  if (count >= 1 && reader.ReadU32(id)) ids.Add(id);
  if (count == 2 && reader.ReadU32(id)) ids.Add(id);
}

void DecodeStorageInfoRecord(const BYTE* data, size_t size, STRUCT_STORAGE_INFO& info) {
  std::memset(&info, 0, sizeof info);
  if (data != nullptr) std::memcpy(&info, data, std::min(size, sizeof info));
}

}  // namespace lumacord::device
