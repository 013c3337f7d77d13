// A little-endian writer that either grows without limit or refuses to go
// beyond a fixed capacity.
//
// Like ByteReader it stays failed after the first refused write, so an
// encoder may write a whole dataset and test Ok() once. A failed writer keeps
// the bytes written before the failure. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace lumacord::ptp {

class ByteWriter {
 public:
  // Grows as needed.
  ByteWriter() = default;
  // Refuses any write that would make the data longer than `capacity`.
  static ByteWriter WithCapacity(size_t capacity);

  bool Ok() const { return ok_; }
  size_t Size() const { return bytes_.size(); }
  size_t Capacity() const { return capacity_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

  bool WriteU8(uint8_t value);
  bool WriteU16(uint16_t value);
  bool WriteU32(uint32_t value);
  bool WriteU64(uint64_t value);
  bool WriteBytes(const void* data, size_t count);
  bool WriteBytes(const std::vector<uint8_t>& bytes) { return WriteBytes(bytes.data(), bytes.size()); }
  bool WriteZeros(size_t count);
  // Overwrites already written bytes at `offset` (for lengths known late).
  bool PatchU32(size_t offset, uint32_t value);

  void Fail() { ok_ = false; }

 private:
  bool Room(size_t count);

  std::vector<uint8_t> bytes_;
  size_t capacity_ = std::numeric_limits<size_t>::max();
  bool ok_ = true;
};

}  // namespace lumacord::ptp
