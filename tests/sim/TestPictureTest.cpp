// The test picture's pixels, read back from the uncompressed TIFF that
// carries them, against the picture's description worked out pixel by pixel:
// eight bars that scroll with the phase, a grey ramp over the lower quarter,
// an orange box that bounces with the phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "sim/Content.h"

namespace lumacord::sim {
namespace {

constexpr size_t kTiffPixelsOffset = 8;

std::array<uint8_t, 3> DescribedPixel(uint32_t width, uint32_t height, uint32_t phase, uint32_t x, uint32_t y) {
  static constexpr uint8_t kBars[8][3] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
                                          {192, 0, 192},   {192, 0, 0},   {0, 0, 192},   {16, 16, 16}};
  const uint32_t box = std::max<uint32_t>(4, height / 6);
  if (width > box) {
    const uint32_t span = width - box;
    const uint32_t step = (phase * 8) % (2 * span);
    const uint32_t bx = step < span ? step : 2 * span - step;
    const uint32_t by = height / 2 - box / 2;
    if (x >= bx && x < bx + box && y >= by && y < by + box) return {255, 128, 0};
  }
  if (y > height * 3 / 4) {
    const auto level = static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
    return {level, level, level};
  }
  const uint8_t* bar = kBars[((x + phase * 4) / std::max<uint32_t>(1, width / 8)) % 8];
  return {bar[0], bar[1], bar[2]};
}

TEST(SimTestPicture, EveryPixelIsTheDescribedOne) {
  struct Case {
    uint32_t width, height, phase;
  };
  for (const Case c : {Case{640, 426, 0}, Case{640, 426, 77}, Case{640, 426, 0x10003}, Case{33, 200, 5},
                       Case{7, 9, 3}, Case{1, 1, 0}, Case{3, 40, 1}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " phase " << c.phase);
    const std::vector<uint8_t> tiff = MakeTiff(c.width, c.height, c.phase);
    const size_t bytes = static_cast<size_t>(c.width) * c.height * 3;
    ASSERT_GE(tiff.size(), kTiffPixelsOffset + bytes);
    size_t wrong = 0;
    for (uint32_t y = 0; y < c.height; ++y) {
      for (uint32_t x = 0; x < c.width; ++x) {
        const uint8_t* got = &tiff[kTiffPixelsOffset + (static_cast<size_t>(y) * c.width + x) * 3];
        const auto want = DescribedPixel(c.width, c.height, c.phase, x, y);
        if (!std::equal(want.begin(), want.end(), got)) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

}  // namespace
}  // namespace lumacord::sim
