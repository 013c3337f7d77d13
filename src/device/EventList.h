// The camera's vendor event list as the event polling reads it: the entries
// of one received list, and the walk over them that collects object handles
// and decides whether the polling stops. Pure functions, callable from any
// thread.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "lumacord/platform/Collections.h"
#include "lumacord/platform/Types.h"
#include "transport/ptp/VendorDatasets.h"

namespace lumacord::device {

// The entries of a received event list (a UINT16 count, then per entry a
// UINT16 code and a UINT32 parameter), as far as the `size` received bytes
// reach: a count promising more entries than arrived yields the whole ones
// that are there; fewer than two bytes yield none.
std::vector<ptp::EventListEntry> ReadEventEntries(const BYTE* data, size_t size);

// Walks the entries of one poll in order, appending the handles of the
// object-added events to `handles`. When the polling must stop (StoreFull,
// or this poll's completion mark set while `handles` is not empty; the mark
// is set by CaptureComplete, and by an ObjectAdded that makes `handles` hold
// exactly `maxCount` elements when `maxCount` is not 0), returns the number
// of entries walked; nothing when the polling goes on.
std::optional<size_t> WalkEventList(const std::vector<ptp::EventListEntry>& entries, CDWordArray& handles,
                                    DWORD maxCount);

}  // namespace lumacord::device
