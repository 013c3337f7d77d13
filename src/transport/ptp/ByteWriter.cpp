/*
 * Appends values to a byte vector, low byte first. Each append asks Room for its whole size before
 * storing anything, so a refused write leaves no partial value behind, and the refusal sticks in
 * ok_. PatchU32 changes bytes that are already there, so it checks the written size instead of the
 * capacity.
 */
#include "transport/ptp/ByteWriter.h"

#include <cstring>

namespace lumacord::ptp {

ByteWriter ByteWriter::WithCapacity(size_t capacity) {
  ByteWriter writer;
  writer.capacity_ = capacity;
  // Reserving at most 64 KiB keeps a large limit from allocating up front; capacity_ still holds
  // the full limit.
  writer.bytes_.reserve(capacity < 65536 ? capacity : 65536);
  return writer;
}

bool ByteWriter::Room(size_t count) {
  // Appends keep the size at or below capacity_, so this subtraction cannot wrap, whereas adding
  // count to the size could.
  if (!ok_ || count > capacity_ - bytes_.size()) {
    ok_ = false;
    return false;
  }
  return true;
}

bool ByteWriter::WriteU8(uint8_t value) {
  if (!Room(1)) return false;
  bytes_.push_back(value);
  return true;
}

bool ByteWriter::WriteU16(uint16_t value) {
  if (!Room(2)) return false;
  bytes_.push_back(static_cast<uint8_t>(value));
  bytes_.push_back(static_cast<uint8_t>(value >> 8));
  return true;
}

bool ByteWriter::WriteU32(uint32_t value) {
  if (!Room(4)) return false;
  for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
  return true;
}

bool ByteWriter::WriteU64(uint64_t value) {
  if (!Room(8)) return false;
  for (int shift = 0; shift < 64; shift += 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
  return true;
}

bool ByteWriter::WriteBytes(const void* data, size_t count) {
  if (!Room(count)) return false;
  const auto* p = static_cast<const uint8_t*>(data);
  if (count > 0) bytes_.insert(bytes_.end(), p, p + count);
  return true;
}

bool ByteWriter::WriteZeros(size_t count) {
  if (!Room(count)) return false;
  bytes_.resize(bytes_.size() + count, 0);
  return true;
}

bool ByteWriter::PatchU32(size_t offset, uint32_t value) {
  if (!ok_ || offset > bytes_.size() || bytes_.size() - offset < 4) {
    ok_ = false;
    return false;
  }
  for (int i = 0; i < 4; ++i) bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
  return true;
}

}  // namespace lumacord::ptp
