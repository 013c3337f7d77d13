// Decoding a string property's value as GetExtendPropStringValue reads it.
// Pure function, callable from any thread.
#pragma once

#include <cstddef>

#include "lumacord/platform/Types.h"

namespace lumacord::device {

// The receive buffer of a string property.
constexpr UINT kStringPropertyBufferSize = 512;
// Largest size a string property is read with: the units of the work buffer.
constexpr int kMaxStringPropertySize = static_cast<int>(kStringPropertyBufferSize / 2);

// Decodes `received` bytes of a PTP string value (a count byte, then UTF-16LE
// units): every byte after the count byte, up to the receive buffer's size,
// goes into a zeroed work buffer of kMaxStringPropertySize units; its first
// `size` units (characters, terminator and the zeros behind them) become
// narrow text of at most size / 2 bytes, cut at a character boundary and
// followed by a NUL, in `out`, which has room for `outBytes` bytes. Writes
// nothing past min(outBytes, size / 2 + 1) bytes. False (nothing written)
// when size is not in 1..kMaxStringPropertySize or out has no room for the
// NUL.
bool DecodePropString(const BYTE* data, size_t received, int size, char* out, size_t outBytes);

}  // namespace lumacord::device
