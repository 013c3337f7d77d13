// The vendor event list: its entries as far as the data reaches, and the
// walk of the event polling in both collecting modes (until the capture is
// complete, and up to the first object), with the entries a stopped walk
// leaves for the next polling walked again as the device does.
#include <vector>

#include "device/EventList.h"
#include "fuzz/FuzzSupport.h"
#include "transport/ptp/PtpCodes.h"
#include "transport/ptp/PtpTypes.h"

using namespace lumacord;

namespace {

bool IsObjectEvent(uint16_t code) {
  return code == ptp::ec::ObjectAdded || code == ptp::PTP_EC_VENDOR_OBJECT_ADDED_A ||
         code == ptp::PTP_EC_VENDOR_OBJECT_ADDED_B;
}

void Walk(std::vector<ptp::EventListEntry> entries, DWORD maxCount) {
  CDWordArray handles;
  size_t objects = 0;
  for (const auto& entry : entries) objects += IsObjectEvent(entry.code) ? 1 : 0;
  // Each polling walks what the previous one left; every walk that stops
  // consumes at least one entry, so this ends.
  const size_t mostPollings = entries.size();
  size_t pollings = 0;
  while (!entries.empty()) {
    FUZZ_CHECK(++pollings <= mostPollings);
    const auto walked = device::WalkEventList(entries, handles, maxCount);
    if (!walked) break;
    FUZZ_CHECK(*walked >= 1 && *walked <= entries.size());
    const uint16_t last = entries[*walked - 1].code;
    FUZZ_CHECK(last == ptp::ec::StoreFull || !handles.IsEmpty());
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(*walked));
    handles.RemoveAll();
  }
  FUZZ_CHECK(static_cast<size_t>(handles.GetSize()) <= objects);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ExactBytes input(data, size);
  const std::vector<ptp::EventListEntry> entries = device::ReadEventEntries(input.data(), input.size());
  if (size < 2) {
    FUZZ_CHECK(entries.empty());
    return 0;
  }
  const size_t announced = input.data()[0] | (input.data()[1] << 8);
  FUZZ_CHECK(entries.size() <= announced);
  FUZZ_CHECK(entries.size() * ptp::EventList::kEntrySize <= size - 2);
  Walk(entries, 0);
  Walk(entries, 1);
  return 0;
}
