// A bounds-checked little-endian reader over bytes it does not own.
//
// Every read reports failure instead of running past the end. After the first
// failure the reader stays failed: every later read fails too and Ok() is
// false, so a decoder may run a series of reads and test once at the end.
// Sub() hands out a reader limited to the next N bytes (one dataset inside a
// larger buffer) and advances this one past them.
//
// The bytes must outlive the reader. Not thread-safe; one reader per decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumacord::ptp {

class ByteReader {
 public:
  ByteReader() = default;
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
  explicit ByteReader(const std::vector<uint8_t>& bytes) : ByteReader(bytes.data(), bytes.size()) {}

  bool Ok() const { return ok_; }
  size_t Remaining() const { return ok_ ? size_ - pos_ : 0; }
  size_t Position() const { return pos_; }
  bool AtEnd() const { return Remaining() == 0; }

  bool ReadU8(uint8_t& out);
  bool ReadU16(uint16_t& out);
  bool ReadU32(uint32_t& out);
  bool ReadU64(uint64_t& out);
  // Copies `count` bytes into `out` (which must have room for them).
  bool ReadBytes(void* out, size_t count);
  bool ReadBytes(std::vector<uint8_t>& out, size_t count);
  bool Skip(size_t count);
  // A reader over the next `count` bytes; this reader moves past them. On
  // failure both this reader and the returned one are failed.
  ByteReader Sub(size_t count);
  // Reads the rest without copying: pointer and length, then AtEnd().
  const uint8_t* Peek() const { return ok_ ? data_ + pos_ : nullptr; }

  // Marks the reader failed (a decoder found a value it cannot accept).
  void Fail() { ok_ = false; }

 private:
  bool Take(size_t count, const uint8_t*& where);

  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace lumacord::ptp
