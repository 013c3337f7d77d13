// A StorageInfo dataset copied into the 27-byte record the host receives.
#include <algorithm>
#include <cstring>

#include "device/StorageRecords.h"
#include "fuzz/FuzzSupport.h"

using namespace lumacord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ExactBytes input(data, size);
  STRUCT_STORAGE_INFO info;
  std::memset(&info, 0xA5, sizeof info);
  device::DecodeStorageInfoRecord(input.data(), input.size(), info);
  const auto* record = reinterpret_cast<const uint8_t*>(&info);
  const size_t copied = std::min(size, sizeof info);
  FUZZ_CHECK(copied == 0 || std::memcmp(record, input.data(), copied) == 0);
  for (size_t i = copied; i < sizeof info; ++i) FUZZ_CHECK(record[i] == 0);
  return 0;
}
