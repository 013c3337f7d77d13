// The C interface's outputs of variable size: bytes that go into the
// caller's buffer only whole, and text cut to fit it with its NUL, each with
// its whole size reported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lumacord/platform/String.h"

namespace lumacord::capi {

// The bytes into buffer when all of them fit capacity; their count into
// *length (either may be NULL).
void CopyBytes(const std::vector<uint8_t>& bytes, uint8_t* buffer, size_t capacity, size_t* length);
// The text into buffer, cut at a character boundary with its NUL; its whole
// length into *length.
void CopyText(const CString& text, char* buffer, size_t capacity, size_t* length);

}  // namespace lumacord::capi
