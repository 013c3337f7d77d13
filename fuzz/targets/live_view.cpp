// A live-view object received into a frame-store slot: the tail the
// examination reads is cleared, the display information copied, the picture
// found and measured, its length stored in front of it and the frame copied
// out as the host's copy does. Slots are exactly as large as the object, or
// larger by a little, so that every read and write is checked against the
// slot's end.
#include <algorithm>
#include <cstring>
#include <memory>

#include "device/DeviceRecords.h"
#include "device/LiveViewObject.h"
#include "fuzz/FuzzSupport.h"

using namespace lumacord;

namespace {

void Examine(const uint8_t* data, size_t received, size_t slotSize) {
  auto slot = std::make_unique<BYTE[]>(slotSize);
  std::memset(slot.get(), 0xEE, slotSize);  // an older frame's bytes
  if (received > 0) std::memcpy(slot.get(), data, received);
  const DWORD header = LIVEVIEW_HEADER_SIZE;
  device::ClearBehindLiveViewObject(slot.get(), slotSize, received, header);
  STRUCT_LIVEVIEW_DISPINFO display;
  std::memcpy(&display, slot.get(), sizeof display);
  DWORD length = 0;
  if (!device::LiveViewPictureLength(slot.get(), received, header, length)) return;
  FUZZ_CHECK(received >= header + 2);
  FUZZ_CHECK(length >= 2 && length <= received - header);
  FUZZ_CHECK(slot[header] == 0xFF && slot[header + 1] == 0xD8);
  FUZZ_CHECK(slot[header + length - 1] != 0);
  for (size_t i = header + length; i < received; ++i) FUZZ_CHECK(slot[i] == 0);
  std::memcpy(slot.get() + header - sizeof length, &length, sizeof length);
  DWORD stored;
  std::memcpy(&stored, slot.get() + header - sizeof stored, sizeof stored);
  auto frame = std::make_unique<BYTE[]>(stored);
  std::memcpy(frame.get(), slot.get() + header, stored);
  FUZZ_CHECK(std::memcmp(frame.get(), data + header, stored) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > LIVEVIEW_SLOT_SIZE) return -1;
  fuzz::ExactBytes input(data, size);
  // A slot always has room for the display information.
  const size_t smallest = std::max(size, sizeof(STRUCT_LIVEVIEW_DISPINFO));
  Examine(input.data(), size, smallest);
  Examine(input.data(), size, smallest + 1);
  Examine(input.data(), size, smallest + LIVEVIEW_HEADER_SIZE + 2);
  return 0;
}
