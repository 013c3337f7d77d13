// The one shape of every golden-byte test: the annotated bytes decode to the
// value, the value encodes to the bytes, and every truncation of the bytes
// fails to decode without reading past its (exact-size) buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"

namespace lumacord::ptp::testing {

template <typename T, typename DecodeFn, typename EncodeFn>
void ExpectGolden(const std::vector<uint8_t>& bytes, const T& value, DecodeFn decode, EncodeFn encode) {
  {
    ByteReader reader(bytes);
    T decoded{};
    ASSERT_TRUE(decode(reader, decoded));
    EXPECT_TRUE(decoded == value) << "decoded value differs";
    EXPECT_EQ(reader.Remaining(), 0u) << "decoder left bytes unread";
  }
  {
    ByteWriter writer;
    ASSERT_TRUE(encode(writer, value));
    EXPECT_EQ(writer.Bytes(), bytes);
  }
  for (size_t n = 0; n < bytes.size(); ++n) {
    // An exact-size copy, so that AddressSanitizer sees any read past it.
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    ByteReader reader(cut.data(), cut.size());
    T decoded{};
    EXPECT_FALSE(decode(reader, decoded)) << "decoding succeeded on the first " << n << " bytes";
    EXPECT_FALSE(reader.Ok());
  }
}

template <typename T>
void ExpectGolden(const std::vector<uint8_t>& bytes, const T& value) {
  ExpectGolden(
      bytes, value, [](ByteReader& r, T& v) { return Decode(r, v); },
      [](ByteWriter& w, const T& v) { return Encode(w, v); });
}

}  // namespace lumacord::ptp::testing
