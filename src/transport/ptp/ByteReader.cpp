#include "transport/ptp/ByteReader.h"

#include <cstring>

namespace lumacord::ptp {

bool ByteReader::Take(size_t count, const uint8_t*& where) {
  if (!ok_ || count > size_ - pos_) {
    ok_ = false;
    return false;
  }
  where = data_ + pos_;
  pos_ += count;
  return true;
}

bool ByteReader::ReadU8(uint8_t& out) {
  const uint8_t* p = nullptr;
  if (!Take(1, p)) return false;
  out = p[0];
  return true;
}

bool ByteReader::ReadU16(uint16_t& out) {
  const uint8_t* p = nullptr;
  if (!Take(2, p)) return false;
  out = static_cast<uint16_t>(p[0] | (p[1] << 8));
  return true;
}

bool ByteReader::ReadU32(uint32_t& out) {
  const uint8_t* p = nullptr;
  if (!Take(4, p)) return false;
  out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
        (static_cast<uint32_t>(p[3]) << 24);
  return true;
}

bool ByteReader::ReadU64(uint64_t& out) {
  uint32_t low = 0, high = 0;
  if (!ReadU32(low) || !ReadU32(high)) return false;
  out = (static_cast<uint64_t>(high) << 32) | low;
  return true;
}

bool ByteReader::ReadBytes(void* out, size_t count) {
  const uint8_t* p = nullptr;
  if (!Take(count, p)) return false;
  if (count > 0) std::memcpy(out, p, count);
  return true;
}

bool ByteReader::ReadBytes(std::vector<uint8_t>& out, size_t count) {
  const uint8_t* p = nullptr;
  if (!Take(count, p)) return false;
  out.assign(p, p + count);
  return true;
}

bool ByteReader::Skip(size_t count) {
  const uint8_t* p = nullptr;
  return Take(count, p);
}

ByteReader ByteReader::Sub(size_t count) {
  const uint8_t* p = nullptr;
  if (!Take(count, p)) {
    ByteReader failed;
    failed.ok_ = false;
    return failed;
  }
  return ByteReader(p, count);
}

}  // namespace lumacord::ptp
