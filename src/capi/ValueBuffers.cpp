/*
 * Copies results into the caller's memory and reports their full size even when the copy was cut
 * or left out, so the caller can try again with enough room.
 */
#include "capi/ValueBuffers.h"

#include <cstring>

#include "lumacord/platform/Text.h"

namespace lumacord::capi {

void CopyBytes(const std::vector<uint8_t>& bytes, uint8_t* buffer, size_t capacity, size_t* length) {
  if (buffer != nullptr && capacity >= bytes.size() && !bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
  if (length != nullptr) *length = bytes.size();
}

void CopyText(const CString& text, char* buffer, size_t capacity, size_t* length) {
  const size_t bytes = static_cast<size_t>(text.GetLength());
  // Zero capacity leaves no room even for the NUL, so nothing is written.
  if (buffer != nullptr && capacity > 0) platform::CopyUtf8Field(text, bytes, buffer, capacity);
  if (length != nullptr) *length = bytes;
}

}  // namespace lumacord::capi
