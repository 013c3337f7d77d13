// What every fuzz target shares: the input copied into a heap buffer of
// exactly its size (so that AddressSanitizer reports any read past the
// received bytes), and a check that aborts with the failed condition, which
// libFuzzer then reports as a finding with the input that caused it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace lumacord::fuzz {

// A heap copy of exactly `size` bytes; data() is null for an empty input.
class ExactBytes {
 public:
  ExactBytes(const uint8_t* data, size_t size) : size_(size) {
    if (size > 0) {
      bytes_ = std::make_unique<uint8_t[]>(size);
      std::memcpy(bytes_.get(), data, size);
    }
  }
  uint8_t* data() { return bytes_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> bytes_;
  size_t size_;
};

[[noreturn]] inline void CheckFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, condition);
  std::abort();
}

}  // namespace lumacord::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : ::lumacord::fuzz::CheckFailed(#condition, __FILE__, __LINE__))
