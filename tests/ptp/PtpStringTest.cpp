#include <gtest/gtest.h>

#include "Golden.h"
#include "transport/ptp/PtpString.h"

namespace lumacord::ptp {
namespace {

bool DecodeString(ByteReader& r, std::string& s) { return ReadPtpString(r, s); }
bool EncodeString(ByteWriter& w, const std::string& s) { return WritePtpString(w, s); }

TEST(PtpString, GoldenAbc) {
  testing::ExpectGolden<std::string>({0x04,                                     // count: 3 characters + terminator
                                      0x61, 0x00, 0x62, 0x00, 0x63, 0x00,       // "abc"
                                      0x00, 0x00},                              // terminator
                                     "abc", DecodeString, EncodeString);
}

TEST(PtpString, GoldenNonAscii) {
  // U+00E9 (two UTF-8 bytes) and U+1F4F7 (a surrogate pair in UTF-16).
  testing::ExpectGolden<std::string>({0x04,                    // 3 units + terminator
                                      0xE9, 0x00,              // U+00E9
                                      0x3D, 0xD8, 0xF7, 0xDC,  // U+1F4F7 as D83D DCF7
                                      0x00, 0x00},
                                     "\xC3\xA9\xF0\x9F\x93\xB7", DecodeString, EncodeString);
}

TEST(PtpString, EmptyFormsOnBothSides) {
  ByteWriter standard;
  WritePtpString(standard, "");
  EXPECT_EQ(standard.Bytes(), std::vector<uint8_t>{0x00});
  ByteWriter terminated;
  WritePtpStringTerminated(terminated, "");
  EXPECT_EQ(terminated.Bytes(), (std::vector<uint8_t>{0x01, 0x00, 0x00}));
  for (const auto& bytes : {standard.Bytes(), terminated.Bytes()}) {
    ByteReader r(bytes);
    std::string s = "old";
    EXPECT_TRUE(ReadPtpString(r, s));
    EXPECT_EQ(s, "");
    EXPECT_TRUE(r.AtEnd());
  }
}

TEST(PtpString, CountDecidesLengthEvenWithoutTerminatorOrWithEmbeddedZero) {
  const std::vector<uint8_t> noTerminator = {0x02, 0x41, 0x00, 0x42, 0x00};
  ByteReader r1(noTerminator);
  std::string s;
  EXPECT_TRUE(ReadPtpString(r1, s));
  EXPECT_EQ(s, "AB");
  const std::vector<uint8_t> embedded = {0x03, 0x41, 0x00, 0x00, 0x00, 0x42, 0x00, 0x99};
  ByteReader r2(embedded);
  EXPECT_TRUE(ReadPtpString(r2, s));
  EXPECT_EQ(s, "A");
  EXPECT_EQ(r2.Remaining(), 1u) << "all counted units are consumed";
}

TEST(PtpString, TooLongTextIsRefused) {
  ByteWriter fits;
  EXPECT_TRUE(WritePtpString(fits, std::string(254, 'x')));
  EXPECT_EQ(fits.Bytes()[0], 255);
  EXPECT_EQ(fits.Size(), 1u + 2 * 255);
  ByteWriter tooLong;
  EXPECT_FALSE(WritePtpString(tooLong, std::string(255, 'x')));
  EXPECT_FALSE(tooLong.Ok());
}

TEST(PtpString, InvalidTextFromTheCameraStillDecodes) {
  const std::vector<uint8_t> loneSurrogate = {0x03, 0x78, 0x00, 0x00, 0xD8, 0x00, 0x00};
  ByteReader r(loneSurrogate);
  std::string s;
  EXPECT_TRUE(ReadPtpString(r, s));
  EXPECT_EQ(s, "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace lumacord::ptp
