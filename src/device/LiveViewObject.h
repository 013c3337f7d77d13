// Examining a received live-view object: a header of the model's header
// length (its first bytes are the display information), then a JPEG stream
// starting with 0xFF 0xD8, possibly followed by zero bytes. Pure functions,
// callable from any thread.
#pragma once

#include <cstddef>

#include "lumacord/platform/Types.h"

namespace lumacord::device {

// A live-view object is received into a slot that may still hold an older
// frame: zeroes the bytes behind the `received` ones that the examination
// reads (the display information, and the picture's two marker bytes), as
// far as the slot's `slotSize` bytes reach. Requires received <= slotSize.
void ClearBehindLiveViewObject(BYTE* slot, size_t slotSize, size_t received, DWORD headerLength);

// The length of the picture in a received live-view object of `received`
// bytes: false when the object ends before the header and two marker bytes
// or the picture does not start with 0xFF 0xD8; otherwise true with the
// bytes behind the header, trailing zero bytes dropped, in `length`. Reads
// nothing past the received bytes.
bool LiveViewPictureLength(const BYTE* object, size_t received, DWORD headerLength, DWORD& length);

}  // namespace lumacord::device
