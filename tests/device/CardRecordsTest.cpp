// The card datasets as the library decodes them: DateTime strings, and
// thumbnails whose JPEG frame header gives their size, refused when cut at
// any offset before it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/CardRecords.h"
#include "sim/Content.h"

namespace lumacord::test {
namespace {

TEST(CardRecords, DateTimesAreReadOnlyWhenTheyAreDates) {
  struct Case {
    std::string text;
    bool ok;
    WORD year, month, day, hour, minute, second;
  };
  const Case cases[] = {
      {"20261225T163005", true, 2026, 12, 25, 16, 30, 5},
      {"20261225T163005.3", true, 2026, 12, 25, 16, 30, 5},
      {"20261225T163005Z", true, 2026, 12, 25, 16, 30, 5},
      {"20261225T163005+0100", true, 2026, 12, 25, 16, 30, 5},
      {"20261225T163005.3-0830", true, 2026, 12, 25, 16, 30, 5},
      {"", false},
      {"20261225", false},
      {"20261225 163005", false},
      {"20261325T163005", false},
      {"20261200T163005", false},
      {"20261225T243005", false},
      {"20261225T166005", false},
      {"2026122xT163005", false},
      {"20261225T163005+01", false},
      {"20261225T163005junk", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    SYSTEMTIME time{};
    time.wYear = 7;
    ASSERT_EQ(device::ParsePtpDateTime(c.text, time), c.ok);
    if (!c.ok) {
      EXPECT_EQ(time.wYear, 7) << "untouched";
      continue;
    }
    EXPECT_EQ(time.wYear, c.year);
    EXPECT_EQ(time.wMonth, c.month);
    EXPECT_EQ(time.wDay, c.day);
    EXPECT_EQ(time.wHour, c.hour);
    EXPECT_EQ(time.wMinute, c.minute);
    EXPECT_EQ(time.wSecond, c.second);
  }
}

TEST(CardRecords, AThumbnailIsAJpegWhoseFrameHeaderIsThereOrOtherBytes) {
  const std::vector<uint8_t> jpeg = sim::MakeTestJpeg(160, 120, 3, 4, 70);
  CameraThumbnail thumbnail;
  ASSERT_TRUE(device::DecodeCameraThumbnail(jpeg.data(), jpeg.size(), thumbnail));
  EXPECT_EQ(thumbnail.data, jpeg);
  EXPECT_EQ(thumbnail.width, 160u);
  EXPECT_EQ(thumbnail.height, 120u);

  // Find where the frame header's size ends; any cut before it is refused.
  size_t needed = 0;
  for (size_t size = 2; size <= jpeg.size(); ++size) {
    CameraThumbnail cut;
    if (device::DecodeCameraThumbnail(jpeg.data(), size, cut)) {
      needed = size;
      EXPECT_EQ(cut.width, 160u);
      break;
    }
  }
  ASSERT_GT(needed, 20u);
  EXPECT_FALSE(device::DecodeCameraThumbnail(jpeg.data(), 0, thumbnail)) << "nothing";
  for (size_t size = 2; size < needed; ++size) {
    CameraThumbnail cut;
    cut.width = 9;
    EXPECT_FALSE(device::DecodeCameraThumbnail(jpeg.data(), size, cut)) << size;
    EXPECT_EQ(cut.width, 9u) << "untouched";
  }

  const std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
  ASSERT_TRUE(device::DecodeCameraThumbnail(tiff.data(), tiff.size(), thumbnail));
  EXPECT_EQ(thumbnail.width, 0u);
  EXPECT_EQ(thumbnail.data, tiff);
  const std::vector<uint8_t> tooLong(CAMERA_THUMBNAIL_MAX_BYTES + 1, 0);
  EXPECT_FALSE(device::DecodeCameraThumbnail(tooLong.data(), tooLong.size(), thumbnail));
}

}  // namespace
}  // namespace lumacord::test
