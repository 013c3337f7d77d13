// A GetStorageIDs dataset as the device keeps it: at most two IDs, taken
// only as far as the received bytes reach.
#include "device/StorageRecords.h"
#include "fuzz/FuzzSupport.h"

using namespace lumacord;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ExactBytes input(data, size);
  CDWordArray ids;
  device::DecodeStorageIds(input.data(), input.size(), ids);
  const INT_PTR count = ids.GetSize();
  FUZZ_CHECK(count <= 2);
  FUZZ_CHECK(static_cast<size_t>(count) * 4 + 4 <= size || count == 0);
  for (INT_PTR i = 0; i < count; ++i) {
    DWORD wire;
    std::memcpy(&wire, input.data() + 4 + 4 * i, sizeof wire);
    FUZZ_CHECK(ids[i] == wire);
  }
  return 0;
}
