/*
 * Turns a PTP string value into bounded, NUL-terminated UTF-8 text, skipping the count byte rather
 * than relying on it.
 */
#include "device/PropString.h"

#include <algorithm>

#include "lumacord/platform/Text.h"

namespace lumacord::device {

bool DecodePropString(const BYTE* data, size_t received, int size, char* out, size_t outBytes) {
  if (size <= 0 || size > kMaxStringPropertySize || out == nullptr || outBytes == 0) return false;
  if (data == nullptr) received = 0;
  char16_t work[kMaxStringPropertySize] = {};
  const size_t usable = std::min<size_t>(received, kStringPropertyBufferSize);
  const size_t textBytes = usable > 0 ? usable - 1 : 0;
  // At most 511 bytes follow the count byte, so i / 2 ends at 255, the last unit of work.
  for (size_t i = 0; i < textBytes; ++i) {
    work[i / 2] = static_cast<char16_t>(work[i / 2] | (data[1 + i] << (8 * (i % 2))));
  }
  platform::Utf16ToUtf8Field(work, static_cast<size_t>(size), out,
                             std::min(outBytes, static_cast<size_t>(size / 2) + 1));
  return true;
}

}  // namespace lumacord::device
