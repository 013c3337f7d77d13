/*
 * Reads and writes the vendor event list and live-view header field by field, in wire order;
 * errors collect in the reader or writer and are reported at the end.
 */
#include "transport/ptp/VendorDatasets.h"

namespace lumacord::ptp {

bool Decode(ByteReader& r, EventList& out) {
  uint16_t count = 0;
  if (!r.ReadU16(count)) return false;
  // Checked before allocating: with 20 bytes left, 20 / 6 = 3, so a count of 4 fails.
  if (count > r.Remaining() / EventList::kEntrySize) {
    r.Fail();
    return false;
  }
  out.entries.assign(count, EventListEntry{});
  for (auto& entry : out.entries) {
    r.ReadU16(entry.code);
    r.ReadU32(entry.param);
  }
  return r.Ok();
}

bool Encode(ByteWriter& w, const EventList& v) {
  if (v.entries.size() > UINT16_MAX) {
    w.Fail();
    return false;
  }
  w.WriteU16(static_cast<uint16_t>(v.entries.size()));
  for (const auto& entry : v.entries) {
    w.WriteU16(entry.code);
    w.WriteU32(entry.param);
  }
  return w.Ok();
}

bool Decode(ByteReader& reader, LiveViewHeader& out) {
  // Fields are read from a 384-byte slice, so the reserved tail needs no skipping here.
  ByteReader r = reader.Sub(LiveViewHeader::kSize);
  for (uint16_t* field : {&out.jpgWidth, &out.jpgHeight, &out.totalWidth, &out.totalHeight, &out.displayWidth,
                          &out.displayHeight, &out.displayCenterX, &out.displayCenterY, &out.afWidth, &out.afHeight,
                          &out.afCenterX, &out.afCenterY}) {
    r.ReadU16(*field);
  }
  r.ReadU8(out.afDrivePermission);
  return r.Ok() && reader.Ok();
}

bool Encode(ByteWriter& w, const LiveViewHeader& v) {
  const size_t start = w.Size();
  for (uint16_t field : {v.jpgWidth, v.jpgHeight, v.totalWidth, v.totalHeight, v.displayWidth, v.displayHeight,
                         v.displayCenterX, v.displayCenterY, v.afWidth, v.afHeight, v.afCenterX, v.afCenterY}) {
    w.WriteU16(field);
  }
  w.WriteU8(v.afDrivePermission);
  // Twelve UINT16 fields and one byte make 25 bytes, leaving 359 zeros. Measuring from start keeps
  // this right when the writer already holds data.
  if (w.Ok()) w.WriteZeros(LiveViewHeader::kSize - (w.Size() - start));
  return w.Ok();
}

}  // namespace lumacord::ptp
