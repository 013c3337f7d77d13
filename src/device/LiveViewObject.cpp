/*
 * Clears stale slot bytes behind a short receive, then checks the picture's start and measures its
 * length.
 */
#include "device/LiveViewObject.h"

#include <algorithm>
#include <cstring>

#include "lumacord/CameraTypes.h"

namespace lumacord::device {
namespace {
// The two marker bytes a JPEG stream starts with.
constexpr BYTE kJpegMarker = 0xFF;
constexpr BYTE kJpegStartOfImage = 0xD8;
}  // namespace

void ClearBehindLiveViewObject(BYTE* slot, size_t slotSize, size_t received, DWORD headerLength) {
  // The larger of the two extents wins, because the display record may reach past the header or
  // end inside it.
  const size_t examined =
      std::min<size_t>(slotSize, std::max<size_t>(sizeof(STRUCT_LIVEVIEW_DISPINFO), size_t{headerLength} + 2));
  if (received < examined) std::memset(slot + received, 0, examined - received);
}

bool LiveViewPictureLength(const BYTE* object, size_t received, DWORD headerLength, DWORD& length) {
  if (received < size_t{headerLength} + 2) return false;
  const BYTE* picture = object + headerLength;
  if (picture[0] != kJpegMarker || picture[1] != kJpegStartOfImage) return false;
  // With 1000 bytes received and a 384-byte header, count starts at 616; three trailing zeros
  // leave 613. The nonzero markers keep it at 2 or more.
  size_t count = received - headerLength;
  while (count > 0 && picture[count - 1] == 0) --count;  // trailing zero bytes are padding
  length = static_cast<DWORD>(count);
  return true;
}

}  // namespace lumacord::device
