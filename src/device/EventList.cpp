/*
 * Decodes a received event list into entries, then walks them in order, adding object handles to
 * the caller's list until one entry ends the polling.
 */
#include "device/EventList.h"

#include <algorithm>

#include "transport/ptp/ByteReader.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

namespace lumacord::device {

std::vector<ptp::EventListEntry> ReadEventEntries(const BYTE* data, size_t size) {
  ptp::ByteReader reader(data, size);
  uint16_t count = 0;
  std::vector<ptp::EventListEntry> entries;
  if (!reader.ReadU16(count)) return entries;
  // Caps the camera's count by the bytes left, so the reads below cannot run short: count 5 with
  // 18 bytes gives 3 entries.
  const size_t available = std::min<size_t>(count, reader.Remaining() / ptp::EventList::kEntrySize);
  entries.resize(available);
  for (ptp::EventListEntry& entry : entries) {
    reader.ReadU16(entry.code);
    reader.ReadU32(entry.param);
  }
  return entries;
}

std::optional<size_t> WalkEventList(const std::vector<ptp::EventListEntry>& entries, CDWordArray& handles,
                                    DWORD maxCount) {
  bool complete = false;  // this poll's completion mark; never carried over
  for (size_t i = 0; i < entries.size(); ++i) {
    switch (entries[i].code) {
      case ptp::ec::ObjectAdded:
        handles.Add(entries[i].param);
        // Handles already in the list on entry count too; a vendor event stepping past maxCount
        // never sets the mark.
        if (maxCount != 0 && handles.GetSize() == static_cast<INT_PTR>(maxCount)) complete = true;
        break;
      case ptp::ec::CaptureComplete:
        complete = true;
        break;
      case ptp::PTP_EC_VENDOR_OBJECT_ADDED_A:
      case ptp::PTP_EC_VENDOR_OBJECT_ADDED_B:
        handles.Add(entries[i].param);
        break;
      case ptp::ec::StoreFull:
        return i + 1;
      default:
        break;
    }
    // A mark set while the list is empty waits for the next handle; entries after the stopping one
    // stay unwalked.
    if (complete && !handles.IsEmpty()) return i + 1;
  }
  return std::nullopt;
}

}  // namespace lumacord::device
