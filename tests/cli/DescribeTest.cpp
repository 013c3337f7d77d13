// How camera values read for a person.
#include <gtest/gtest.h>

#include "Describe.h"
#include "Progress.h"
#include "TerminalText.h"

namespace lumacord::cli {
namespace {

TEST(CliDescribe, ShutterSpeeds) {
  const struct { uint16_t num, den; const char* text; } cases[] = {
      {1, 125, "1/125"}, {1, 4000, "1/4000"}, {10, 30, "1/3"}, {2, 3, "2/3"}, {1, 1, "1s"},
      {30, 1, "30s"},    {5, 2, "2.5s"},     {0, 1, "unknown"}, {1, 0, "unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShutterSpeedText(c.num, c.den), c.text) << c.num << "/" << c.den;
}

TEST(CliDescribe, FNumbersBiasAndSizes) {
  EXPECT_EQ(FNumberText(560), "f/5.6");
  EXPECT_EQ(FNumberText(1100), "f/11");
  EXPECT_EQ(FNumberText(280), "f/2.8");
  EXPECT_EQ(FNumberText(125), "f/1.25");
  EXPECT_EQ(FNumberText(0), "unknown");
  EXPECT_EQ(BiasText(0), "0.0 EV");
  EXPECT_EQ(BiasText(667), "+0.7 EV");
  EXPECT_EQ(BiasText(static_cast<uint16_t>(-1000)), "-1.0 EV");
  EXPECT_EQ(BytesText(1023), "1023 B");
  EXPECT_EQ(BytesText(1536), "1.5 KiB");
  EXPECT_EQ(BytesText(30ull << 30), "30.0 GiB");
  EXPECT_EQ(ExposureModeText(0x8010), "0x8010");
  EXPECT_EQ(ErrorCodeStep(0x1F0A5), "writing the wireless profile");
  EXPECT_EQ(ErrorCodeStep(0x12345), "");
}

// Every name of the table sits at its code: the first, the last, and two
// between (a table that slipped by one would misname every code after it).
TEST(CliDescribe, ResponseCodesByNameAndValue) {
  EXPECT_EQ(ResponseCodeText(0x2000), "Undefined (0x2000)");
  EXPECT_EQ(ResponseCodeText(0x200F), "Access Denied (0x200F)");
  EXPECT_EQ(ResponseCodeText(0x2019), "Device Busy (0x2019)");
  EXPECT_EQ(ResponseCodeText(0x2023), "Invalid Dataset (0x2023)");
  EXPECT_EQ(ResponseCodeText(0x2024), "response code 0x2024");
  EXPECT_EQ(ResponseCodeText(0x1FFF), "response code 0x1FFF");
  EXPECT_EQ(ResponseCodeText(0xA001), "response code 0xA001");
}

TEST(CliDescribe, ProgressLines) {
  EXPECT_EQ(ProgressLine("DSC_0001", 15 << 20, uint64_t{30} << 20, 2.0),
            "DSC_0001  [############------------]  50%  15.0 MiB of 30.0 MiB  7.5 MiB/s  0:02 left");
  EXPECT_EQ(ProgressLine("DSC_0001", 30 << 20, uint64_t{30} << 20, 4.0),
            "DSC_0001  [########################]  100%  30.0 MiB of 30.0 MiB  7.5 MiB/s  done in 0:04");
  EXPECT_EQ(ProgressLine("DSC_0001", 15 << 20, std::nullopt, 75.0), "DSC_0001  15.0 MiB  204.8 KiB/s  1:15");
  // A smoothed rate given: it, not the average, sets the rate and the time left.
  EXPECT_EQ(ProgressLine("DSC_0001", 15 << 20, uint64_t{30} << 20, 2.0, double{3 << 20}),
            "DSC_0001  [############------------]  50%  15.0 MiB of 30.0 MiB  3.0 MiB/s  0:05 left");
}

// Samples every half second: a steady rate reads as itself, a sudden change
// weighs in by its share, a sample sooner than the period waits.
TEST(CliDescribe, TheRateIsSmoothedOverHalfSecondPeriods) {
  SmoothedRate rate;
  rate.Reset(0, 0);
  EXPECT_EQ(rate.Value(), std::nullopt);
  rate.Add(1 << 20, 0.25);
  EXPECT_EQ(rate.Value(), std::nullopt) << "sooner than the period";
  rate.Add(1 << 20, 0.5);
  EXPECT_EQ(rate.Value(), double{2 << 20});
  rate.Add(2 << 20, 1.0);
  EXPECT_EQ(rate.Value(), double{2 << 20}) << "steady";
  rate.Add(7 << 20, 1.5);
  EXPECT_EQ(rate.Value(), double{2 << 20} + 0.3 * double{8 << 20}) << "a jump to 10 MiB/s weighs in by 0.3";
  rate.Reset(0, 2.0);
  EXPECT_EQ(rate.Value(), std::nullopt);
}

TEST(CliDescribe, TerminalTextEscapesControlCharactersOnly) {
  const struct { std::string in, out; } cases[] = {
      {"Studio A", "Studio A"},
      {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xb7"},  // UTF-8 stays
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[2J\a\t\r\n", "\\x1b[2J\\x07\\x09\\x0d\\x0a"},
      {"\x7f", "\\x7f"},
      {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\u0080\\u009b\\u009f\xc2\xa0"},  // C1; NBSP stays
      {"\x9b\xff\xc3", "\\x9b\\xff\\xc3"},                          // not UTF-8
      // overlong, a surrogate, beyond U+10FFFF
      {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80", "\\xc0\\xaf\\xed\\xa0\\x80\\xf4\\x90\\x80\\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(TerminalText(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace lumacord::cli
