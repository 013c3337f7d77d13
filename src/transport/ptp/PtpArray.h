// The ISO 15740 array: a UINT32 element count, then the elements.
//
// One generic reader and writer serve every element type. The element
// readers and writers are the overloads of ReadValue/WriteValue below, or a
// callable passed in for compound elements.
#pragma once

#include <cstdint>
#include <vector>

#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"

namespace lumacord::ptp {

inline bool ReadValue(ByteReader& r, uint8_t& v) { return r.ReadU8(v); }
inline bool ReadValue(ByteReader& r, uint16_t& v) { return r.ReadU16(v); }
inline bool ReadValue(ByteReader& r, uint32_t& v) { return r.ReadU32(v); }
inline bool ReadValue(ByteReader& r, uint64_t& v) { return r.ReadU64(v); }
inline bool WriteValue(ByteWriter& w, uint8_t v) { return w.WriteU8(v); }
inline bool WriteValue(ByteWriter& w, uint16_t v) { return w.WriteU16(v); }
inline bool WriteValue(ByteWriter& w, uint32_t v) { return w.WriteU32(v); }
inline bool WriteValue(ByteWriter& w, uint64_t v) { return w.WriteU64(v); }

// Reads an array whose elements take at least `minElementSize` bytes each,
// using `readOne(reader, element&)`. A count that cannot fit in the remaining
// bytes fails before anything is allocated. `out` is replaced.
template <typename T, typename ReadOne>
bool ReadArray(ByteReader& reader, std::vector<T>& out, ReadOne readOne, size_t minElementSize = sizeof(T)) {
  uint32_t count = 0;
  if (!reader.ReadU32(count)) return false;
  if (minElementSize > 0 && count > reader.Remaining() / minElementSize) {
    reader.Fail();
    return false;
  }
  std::vector<T> items(count);
  for (auto& item : items) {
    if (!readOne(reader, item)) {
      reader.Fail();
      return false;
    }
  }
  out = std::move(items);
  return true;
}

template <typename T>
bool ReadArray(ByteReader& reader, std::vector<T>& out) {
  return ReadArray(reader, out, [](ByteReader& r, T& v) { return ReadValue(r, v); });
}

template <typename T, typename WriteOne>
bool WriteArray(ByteWriter& writer, const std::vector<T>& items, WriteOne writeOne) {
  if (items.size() > UINT32_MAX) {
    writer.Fail();
    return false;
  }
  writer.WriteU32(static_cast<uint32_t>(items.size()));
  for (const auto& item : items) writeOne(writer, item);
  return writer.Ok();
}

template <typename T>
bool WriteArray(ByteWriter& writer, const std::vector<T>& items) {
  return WriteArray(writer, items, [](ByteWriter& w, const T& v) { return WriteValue(w, v); });
}

}  // namespace lumacord::ptp
