// Real file content for the simulated camera's objects: decodable JPEGs of a
// test picture (with a number drawn into it), and small but well-formed
// TIFF, WAV and QuickTime files and raw-image blobs.
//
// Pure functions; callable from any thread. JPEG encoding errors (only
// possible for absurd sizes) give an empty vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumacord::sim {

// A colour test picture of width x height: bars that scroll with `phase`, a
// box that moves with it, and `number` drawn in large digits near the top
// left (the live-view frame counter or the capture number).
std::vector<uint8_t> MakeTestJpeg(uint32_t width, uint32_t height, uint32_t phase, uint32_t number, int quality = 80);

// Decodes a JPEG's size (for tests and sanity checks): false when it is not a
// decodable JPEG. Decodes the whole picture, so truncation is caught.
bool DecodeJpeg(const uint8_t* data, size_t size, uint32_t* width, uint32_t* height,
                std::vector<uint8_t>* rgb = nullptr);

// An uncompressed RGB TIFF with the test picture's colours.
std::vector<uint8_t> MakeTiff(uint32_t width, uint32_t height, uint32_t seed);
// A raw-image blob: a recognisable header, then `size` bytes of sensor-like data.
std::vector<uint8_t> MakeRawBlob(size_t size, uint32_t seed);
// A PCM WAV file of `milliseconds` of a tone.
std::vector<uint8_t> MakeWav(uint32_t milliseconds, uint32_t seed);
// A QuickTime file with an 'ftyp', a 'moov' header atom and an 'mdat' of `size` bytes.
std::vector<uint8_t> MakeQuickTime(size_t size, uint32_t seed);

// Generated content: the bytes of an object that is never held in memory, a
// function of its seed and the offset alone, so any range can be produced on
// demand. The pattern repeats only after about a mebibyte (a prime length),
// so misplaced or repeated chunks of a large transfer do not compare equal.
// Fill writes `count` bytes from `offset` to `out`; Append appends them.
void FillGeneratedContent(uint32_t seed, uint64_t offset, uint8_t* out, size_t count);
void AppendGeneratedContent(uint32_t seed, uint64_t offset, size_t count, std::vector<uint8_t>& out);

}  // namespace lumacord::sim
