// A string property's value (count byte, UTF-16LE units) decoded into a
// property string allocated the way AllocPropString does (size + 1 bytes),
// with the image comment's size and with every other size the decoder
// accepts.
#include <cstdlib>
#include <cstring>

#include "device/PropString.h"
#include "fuzz/FuzzSupport.h"

using namespace lumacord;

namespace {

constexpr int kImageCommentSize = 72;

void DecodeWithSize(fuzz::ExactBytes& input, int size) {
  char* out = static_cast<char*>(std::calloc(static_cast<size_t>(size) + 1, 1));
  FUZZ_CHECK(out != nullptr);
  FUZZ_CHECK(device::DecodePropString(input.data(), input.size(), size, out, static_cast<size_t>(size) + 1));
  FUZZ_CHECK(std::strlen(out) <= static_cast<size_t>(size / 2));
  std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The camera cannot deliver more than the receive buffer holds.
  if (size > device::kStringPropertyBufferSize) return -1;
  fuzz::ExactBytes input(data, size);
  DecodeWithSize(input, kImageCommentSize);
  DecodeWithSize(input, 1 + static_cast<int>(size % device::kMaxStringPropertySize));
  char unused = 'x';
  FUZZ_CHECK(!device::DecodePropString(input.data(), input.size(), 0, &unused, 1));
  FUZZ_CHECK(!device::DecodePropString(input.data(), input.size(), device::kMaxStringPropertySize + 1, &unused, 1));
  FUZZ_CHECK(unused == 'x');
  return 0;
}
