/*
 * Builds file contents in memory from a few numbers, without reading files. TestPicture paints the
 * RGB pixels that MakeTestJpeg and MakeTiff wrap in their formats, and DecodeJpeg turns a JPEG
 * back into pixels. The container writers put sizes and offsets ahead of the data they describe,
 * so that arithmetic must change together with what is appended later. Generated content instead
 * cuts its ranges from one shared noise pattern, filled on first use and only read afterwards.
 */
#include "sim/Content.h"

#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

namespace lumacord::sim {
namespace {

// 3x5 digit glyphs, one row per 3 bits, top row first.
constexpr uint16_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7}, {5, 5, 7, 1, 1},
    {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1}, {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7},
};

void Put(std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, uint32_t x, uint32_t y, uint8_t r, uint8_t g,
         uint8_t b) {
  if (x >= width || y >= height) return;
  uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  p[0] = r, p[1] = g, p[2] = b;
}

// A digit takes a cell of 4 * scale, three glyph columns and a gap. At height 480 the scale is 12:
// digits are 36 by 60 pixels, 48 apart, the first at (24, 24). Put clips what runs over the edge.
void DrawNumber(std::vector<uint8_t>& rgb, uint32_t width, uint32_t height, uint32_t number) {
  const std::string text = std::to_string(number);
  const uint32_t scale = std::max<uint32_t>(2, height / 40);
  const uint32_t x0 = scale * 2, y0 = scale * 2;
  // A dark plate behind the digits keeps them readable over the bars.
  for (uint32_t y = y0 - scale; y < y0 + 6 * scale; ++y)
    for (uint32_t x = x0 - scale; x < x0 + static_cast<uint32_t>(text.size()) * 4 * scale; ++x)
      Put(rgb, width, height, x, y, 0, 0, 0);
  for (size_t i = 0; i < text.size(); ++i) {
    const auto& glyph = kDigits[text[i] - '0'];
    // Bit 2 of a glyph row is the left column: the value 6 (binary 110) lights columns 0 and 1 and
    // leaves column 2 dark.
    for (uint32_t row = 0; row < 5; ++row)
      for (uint32_t col = 0; col < 3; ++col)
        if (glyph[row] & (4 >> col))
          for (uint32_t dy = 0; dy < scale; ++dy)
            for (uint32_t dx = 0; dx < scale; ++dx)
              Put(rgb, width, height, x0 + static_cast<uint32_t>(i) * 4 * scale + col * scale + dx,
                  y0 + row * scale + dy, 255, 255, 255);
  }
}

std::vector<uint8_t> TestPicture(uint32_t width, uint32_t height, uint32_t phase) {
  static constexpr uint8_t kBars[8][3] = {{192, 192, 192}, {192, 192, 0}, {0, 192, 192}, {0, 192, 0},
                                          {192, 0, 192},   {192, 0, 0},   {0, 0, 192},   {16, 16, 16}};
  const size_t stride = static_cast<size_t>(width) * 3;
  std::vector<uint8_t> rgb(stride * height);
  if (rgb.empty()) return rgb;
  // Two kinds of row: the bars, and a horizontal gradient over the lower
  // quarter; each is made once and copied (a capture of many cameras at once
  // should not wait for the simulator's pixels).
  std::vector<uint8_t> bars(stride), gradient(stride);
  const uint32_t barWidth = std::max<uint32_t>(1, width / 8);
  for (uint32_t x = 0; x < width; ++x) {
    // Each phase moves the bars left by 4 pixels. At width 640 a bar is 80 wide, so phase 20 puts
    // bar (0 + 80) / 80 = 1 at the left edge, where phase 0 has bar 0.
    const uint8_t* bar = kBars[((x + phase * 4) / barWidth) % 8];
    const uint8_t level = static_cast<uint8_t>(width > 1 ? x * 255 / (width - 1) : 0);
    std::memcpy(&bars[static_cast<size_t>(x) * 3], bar, 3);
    std::memset(&gradient[static_cast<size_t>(x) * 3], level, 3);
  }
  for (uint32_t y = 0; y < height; ++y) {
    std::memcpy(&rgb[y * stride], (y > height * 3 / 4 ? gradient : bars).data(), stride);
  }
  // A box that bounces from side to side.
  const uint32_t box = std::max<uint32_t>(4, height / 6);
  if (width > box) {
    const uint32_t span = width - box;
    // The box follows a path of 2 * span and turns back halfway. At 640 by 480 the box is 80 and
    // span 560: phase 100 gives step 800, past 560, so bx is 1120 - 800 = 320.
    const uint32_t step = (phase * 8) % (2 * span);
    const uint32_t bx = step < span ? step : 2 * span - step;
    const uint32_t by = height / 2 - box / 2;
    for (uint32_t y = by; y < by + box; ++y)
      for (uint32_t x = bx; x < bx + box; ++x) Put(rgb, width, height, x, y, 255, 128, 0);
  }
  return rgb;
}

// mgr has to stay the first member: libjpeg only knows the jpeg_error_mgr pointer, and OnJpegError
// casts it back to the whole struct to reach jump.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// Takes the place of libjpeg's default handler, which ends the process. An error_exit must not
// return to libjpeg, so control leaves by longjmp.
void OnJpegError(j_common_ptr info) {
  auto* err = reinterpret_cast<JpegError*>(info->err);
  longjmp(err->jump, 1);
}

void AppendLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void AppendBe(std::vector<uint8_t>& out, uint32_t value) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Advances the caller's state and returns its top byte, as the low bits of such a generator repeat
// after short cycles.
uint8_t Noise(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return static_cast<uint8_t>(state >> 24);
}

}  // namespace

std::vector<uint8_t> MakeTestJpeg(uint32_t width, uint32_t height, uint32_t phase, uint32_t number, int quality) {
  if (width == 0 || height == 0 || width > 8192 || height > 8192) return {};
  std::vector<uint8_t> rgb = TestPicture(width, height, phase);
  DrawNumber(rgb, width, height, number);

  jpeg_compress_struct cinfo;
  JpegError err;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return {};
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = width;
  cinfo.image_height = height;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = &rgb[static_cast<size_t>(cinfo.next_scanline) * width * 3];
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  // buffer and size are final only after jpeg_finish_compress. jpeg_mem_dest allocated the buffer
  // with malloc, hence the copy here and the free below.
  std::vector<uint8_t> out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

bool DecodeJpeg(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height, std::vector<uint8_t>* rgb) {
  if (data == nullptr || size < 4) return false;
  jpeg_decompress_struct cinfo;
  JpegError err;
  std::vector<uint8_t> pixels;  // before setjmp: a jump back never skips its destructor
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  // Corrupt-data warnings (a truncated stream) count as failure too.
  err.mgr.emit_message = [](j_common_ptr info, int level) {
    if (level < 0) OnJpegError(info);
  };
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  pixels.resize(static_cast<size_t>(cinfo.output_width) * cinfo.output_height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &pixels[static_cast<size_t>(cinfo.output_scanline) * cinfo.output_width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  if (width) *width = cinfo.output_width;
  if (height) *height = cinfo.output_height;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Moved out only after the last libjpeg call that can fail, so a failed decode leaves the
  // caller's vector untouched.
  if (rgb) *rgb = std::move(pixels);
  return true;
}

std::vector<uint8_t> MakeTiff(uint32_t width, uint32_t height, uint32_t seed) {
  const std::vector<uint8_t> rgb = TestPicture(width, height, seed);
  std::vector<uint8_t> out = {'I', 'I', 42, 0};
  const uint32_t pixelOffset = 8;
  // For a 4 by 2 picture, 8 header bytes, 24 of pixels and 6 of bits per sample put the IFD at 38,
  // and bitsOffset becomes 32.
  AppendLe(out, pixelOffset + static_cast<uint32_t>(rgb.size()) + 6, 4);  // IFD after pixels and bits-per-sample
  out.insert(out.end(), rgb.begin(), rgb.end());
  const uint32_t bitsOffset = static_cast<uint32_t>(out.size());
  AppendLe(out, 8, 2), AppendLe(out, 8, 2), AppendLe(out, 8, 2);
  struct Entry { uint16_t tag, type; uint32_t count, value; };
  // TIFF wants the tags in ascending order. Type 3 is a 16-bit value, 4 a 32-bit one. The three
  // sample sizes of tag 258 do not fit the 4-byte value field, so it holds their offset instead.
  const Entry entries[] = {
      {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 3, bitsOffset}, {259, 3, 1, 1},
      {262, 3, 1, 2},     {273, 4, 1, pixelOffset}, {277, 3, 1, 3}, {278, 4, 1, height},
      {279, 4, 1, static_cast<uint32_t>(rgb.size())},
  };
  AppendLe(out, sizeof(entries) / sizeof(entries[0]), 2);
  for (const auto& e : entries) {
    AppendLe(out, e.tag, 2), AppendLe(out, e.type, 2), AppendLe(out, e.count, 4);
    if (e.type == 3 && e.count == 1) AppendLe(out, e.value, 2), AppendLe(out, 0, 2);
    else AppendLe(out, e.value, 4);
  }
  AppendLe(out, 0, 4);  // no next IFD
  return out;
}

std::vector<uint8_t> MakeRawBlob(size_t size, uint32_t seed) {
  static const char kHeader[] = "SIMRAW01";
  std::vector<uint8_t> out(kHeader, kHeader + 8);
  out.reserve(8 + size);
  uint32_t state = seed * 2654435761u + 1;
  // The upper four bits follow the position and noise flips only the lower four: at i = 0x25 a
  // noise nibble of 0xF gives 0x2A.
  for (size_t i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>((i & 0xFF) ^ (Noise(state) & 0x0F)));
  return out;
}

namespace {

// The pattern behind generated content: a prime number of noise bytes, made
// once. A seed starts the pattern at its own position.
constexpr size_t kPatternLength = 1048573;

const std::vector<uint8_t>& Pattern() {
  static const std::vector<uint8_t> pattern = [] {
    std::vector<uint8_t> bytes(kPatternLength);
    uint32_t state = 0x9E3779B9u;
    for (auto& b : bytes) b = Noise(state);
    return bytes;
  }();
  return pattern;
}

// Seed and offset add up to one position: seed 1 at offset 0 reads the same bytes as seed 0 at
// offset 7919.
size_t PatternPosition(uint32_t seed, uint64_t offset) {
  return static_cast<size_t>((offset + static_cast<uint64_t>(seed) * 7919u) % kPatternLength);
}

// Calls piece(pointer, length) for consecutive pieces of the pattern that
// together make `count` bytes of content from `offset`.
template <typename Piece>
void ForEachPiece(uint32_t seed, uint64_t offset, size_t count, Piece piece) {
  const uint8_t* pattern = Pattern().data();
  size_t position = PatternPosition(seed, offset);
  while (count > 0) {
    // The pattern wraps at its end: 5 bytes from position 1048570 come as a piece of 3, then a
    // piece of 2 from position 0.
    const size_t n = std::min(count, kPatternLength - position);
    piece(pattern + position, n);
    count -= n;
    position = 0;
  }
}

}  // namespace

void FillGeneratedContent(uint32_t seed, uint64_t offset, uint8_t* out, size_t count) {
  ForEachPiece(seed, offset, count, [&](const uint8_t* p, size_t n) {
    std::memcpy(out, p, n);
    out += n;
  });
}

void AppendGeneratedContent(uint32_t seed, uint64_t offset, size_t count, std::vector<uint8_t>& out) {
  out.reserve(out.size() + count);
  ForEachPiece(seed, offset, count, [&](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); });
}

std::vector<uint8_t> MakeWav(uint32_t milliseconds, uint32_t seed) {
  const uint32_t rate = 8000;
  const uint32_t samples = rate * milliseconds / 1000;
  std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
  // 36 counts the bytes between this field and the samples: 4 for WAVE, 24 for the format chunk, 8
  // for the data header. 500 ms make 4000 samples, so 8036 here and 8000 in the data chunk.
  AppendLe(out, 36 + samples * 2, 4);
  for (char c : std::string("WAVEfmt ")) out.push_back(static_cast<uint8_t>(c));
  AppendLe(out, 16, 4), AppendLe(out, 1, 2), AppendLe(out, 1, 2), AppendLe(out, rate, 4);
  AppendLe(out, rate * 2, 4), AppendLe(out, 2, 2), AppendLe(out, 16, 2);
  for (char c : std::string("data")) out.push_back(static_cast<uint8_t>(c));
  AppendLe(out, samples * 2, 4);
  // Eight pitches from 440 to 825 Hz; seed 8 sounds like seed 0.
  const double frequency = 440.0 + (seed % 8) * 55.0;
  for (uint32_t i = 0; i < samples; ++i) {
    const auto v = static_cast<int16_t>(8000 * std::sin(2 * M_PI * frequency * i / rate));
    AppendLe(out, static_cast<uint16_t>(v), 2);
  }
  return out;
}

std::vector<uint8_t> MakeQuickTime(size_t size, uint32_t seed) {
  std::vector<uint8_t> out;
  AppendBe(out, 20);
  for (char c : std::string("ftypqt  ")) out.push_back(static_cast<uint8_t>(c));
  AppendBe(out, 0x20050300);
  for (char c : std::string("qt  ")) out.push_back(static_cast<uint8_t>(c));
  // An atom's size counts its own 8-byte header: mvhd is 8 + 100 zero bytes = 108, and moov around
  // it 8 + 108 = 116.
  AppendBe(out, 8 + 108);
  for (char c : std::string("moov")) out.push_back(static_cast<uint8_t>(c));
  AppendBe(out, 108);
  for (char c : std::string("mvhd")) out.push_back(static_cast<uint8_t>(c));
  out.resize(out.size() + 100, 0);
  AppendBe(out, static_cast<uint32_t>(8 + size));
  for (char c : std::string("mdat")) out.push_back(static_cast<uint8_t>(c));
  uint32_t state = seed + 7;
  for (size_t i = 0; i < size; ++i) out.push_back(Noise(state));
  return out;
}

}  // namespace lumacord::sim
