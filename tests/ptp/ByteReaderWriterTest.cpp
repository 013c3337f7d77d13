#include <gtest/gtest.h>

#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"
#include "transport/ptp/PtpArray.h"

namespace lumacord::ptp {
namespace {

TEST(ByteReader, ReadsLittleEndianAndCountsRemaining) {
  const std::vector<uint8_t> bytes = {0x01, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12,
                                      0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
  ByteReader r(bytes);
  uint8_t a = 0;
  uint16_t b = 0;
  uint32_t c = 0;
  uint64_t d = 0;
  EXPECT_TRUE(r.ReadU8(a));
  EXPECT_TRUE(r.ReadU16(b));
  EXPECT_EQ(r.Remaining(), 12u);
  EXPECT_TRUE(r.ReadU32(c));
  EXPECT_TRUE(r.ReadU64(d));
  EXPECT_EQ(a, 0x01);
  EXPECT_EQ(b, 0x1234);
  EXPECT_EQ(c, 0x12345678u);
  EXPECT_EQ(d, 0x0102030405060708ull);
  EXPECT_TRUE(r.AtEnd());
  EXPECT_TRUE(r.Ok());
}

TEST(ByteReader, StaysFailedAfterTheFirstFailure) {
  const std::vector<uint8_t> bytes = {0xAA, 0xBB, 0xCC};
  ByteReader r(bytes);
  uint32_t wide = 0xDEADBEEF;
  EXPECT_FALSE(r.ReadU32(wide));
  EXPECT_EQ(wide, 0xDEADBEEFu) << "a failed read leaves its output alone";
  uint8_t small = 0;
  EXPECT_FALSE(r.ReadU8(small)) << "bytes remain, but the reader is failed";
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteReader, SubReaderIsLimitedToItsDataset) {
  const std::vector<uint8_t> bytes = {0x02, 0x00, 0x11, 0x22, 0x33};
  ByteReader r(bytes);
  r.Skip(1);
  ByteReader sub = r.Sub(2);
  uint16_t v = 0;
  EXPECT_TRUE(sub.ReadU16(v));
  EXPECT_EQ(v, 0x1100);
  uint8_t extra = 0;
  EXPECT_FALSE(sub.ReadU8(extra)) << "the sub-reader may not read its parent's bytes";
  EXPECT_TRUE(r.ReadU8(extra));
  EXPECT_EQ(extra, 0x22);
  ByteReader tooLong = r.Sub(5);
  EXPECT_FALSE(tooLong.Ok());
  EXPECT_FALSE(r.Ok());
}

TEST(ByteReader, NullDataIsEmpty) {
  ByteReader r(nullptr, 100);
  uint8_t v = 0;
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_FALSE(r.ReadU8(v));
}

TEST(ByteWriter, WritesLittleEndianAndPatches) {
  ByteWriter w;
  w.WriteU8(0x01);
  w.WriteU16(0x0302);
  w.WriteU32(0);
  w.WriteU64(0x0B0A090807060504ull);
  EXPECT_TRUE(w.PatchU32(3, 0xAABBCCDD));
  EXPECT_FALSE(ByteWriter().PatchU32(0, 1));
  const std::vector<uint8_t> expected = {0x01, 0x02, 0x03, 0xDD, 0xCC, 0xBB, 0xAA,
                                         0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B};
  EXPECT_EQ(w.Bytes(), expected);
}

TEST(ByteWriter, FixedCapacityRefusesAndStaysFailed) {
  ByteWriter w = ByteWriter::WithCapacity(5);
  EXPECT_TRUE(w.WriteU32(0x11223344));
  EXPECT_FALSE(w.WriteU16(0x5566)) << "two bytes do not fit in the one left";
  EXPECT_FALSE(w.WriteU8(0x77)) << "stays failed";
  EXPECT_EQ(w.Size(), 4u) << "keeps what was written before the failure";
  ByteWriter exact = ByteWriter::WithCapacity(4);
  EXPECT_TRUE(exact.WriteU32(1));
  EXPECT_TRUE(exact.Ok());
}

TEST(PtpArray, ReadsAndWritesAnyElementType) {
  const std::vector<uint8_t> bytes = {0x02, 0x00, 0x00, 0x00, 0x01, 0x10, 0x0E, 0x10};
  ByteReader r(bytes);
  std::vector<uint16_t> codes;
  ASSERT_TRUE(ReadArray(r, codes));
  EXPECT_EQ(codes, (std::vector<uint16_t>{0x1001, 0x100E}));
  ByteWriter w;
  WriteArray(w, codes);
  EXPECT_EQ(w.Bytes(), bytes);
}

TEST(PtpArray, HugeCountFailsBeforeAllocating) {
  const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00, 0x00, 0x00};
  ByteReader r(bytes);
  std::vector<uint32_t> values = {7};
  EXPECT_FALSE(ReadArray(r, values));
  EXPECT_EQ(values, std::vector<uint32_t>{7}) << "the output is replaced only on success";
}

}  // namespace
}  // namespace lumacord::ptp
