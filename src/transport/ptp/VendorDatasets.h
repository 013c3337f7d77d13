// The vendor extension's datasets that camera and library both handle: the
// event list (PTP_OC_GET_EVENT_LIST) and the header of a live-view object
// (PTP_OC_GET_LIVE_VIEW_IMAGE). Same conventions as Datasets.h.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/ptp/Datasets.h"

namespace lumacord::ptp {

// UINT16 entry count, then per entry a UINT16 event code and a UINT32
// parameter (an object handle for the object events).
struct EventListEntry {
  uint16_t code = 0;
  uint32_t param = 0;
  bool operator==(const EventListEntry&) const = default;
};
struct EventList {
  static constexpr size_t kEntrySize = 6;
  std::vector<EventListEntry> entries;
  bool operator==(const EventList&) const = default;
};
bool Decode(ByteReader& reader, EventList& out);
bool Encode(ByteWriter& writer, const EventList& value);

// The 384-byte header in front of a live-view JPEG. Its first 24 bytes are
// twelve UINT16 sizes and positions, byte 24 the AF drive permission; the
// rest is reserved (zero when this codec writes it).
struct LiveViewHeader {
  static constexpr size_t kSize = 384;
  uint16_t jpgWidth = 0, jpgHeight = 0;
  uint16_t totalWidth = 0, totalHeight = 0;
  uint16_t displayWidth = 0, displayHeight = 0;
  uint16_t displayCenterX = 0, displayCenterY = 0;
  uint16_t afWidth = 0, afHeight = 0;
  uint16_t afCenterX = 0, afCenterY = 0;
  uint8_t afDrivePermission = 0;
  bool operator==(const LiveViewHeader&) const = default;
};
// Decode needs all 384 bytes and consumes them.
bool Decode(ByteReader& reader, LiveViewHeader& out);
bool Encode(ByteWriter& writer, const LiveViewHeader& value);

}  // namespace lumacord::ptp
