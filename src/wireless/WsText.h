// Text of the wireless datasets: the two wire forms a record's text field
// takes, in both directions.
//
//   PTP string  a count byte (UTF-16 units including the terminating zero
//               unit), then the units little-endian. Written with an empty
//               text as count 1 and one zero unit (three bytes).
//   byte array  a UINT32 byte count, then the bytes, no terminator.
//
// Narrow text is UTF-8. Text being sent as a PTP string is converted to
// UTF-16 by character (bytes 0x80 and above travel as the characters they
// stand for); received units are converted back the same way, so text
// round-trips unchanged. A PTP string holds at most kMaxPtpTextUnits units:
// longer text is cut to its first kMaxPtpTextUnits units at a character
// boundary (never inside a surrogate pair). A 256-byte field may hold 255
// characters and its NUL, and a record whose fields keep that contract
// always goes out.
//
// Reading into a field of `width` bytes never writes past the field: text
// that does not fit is cut at a character boundary, the field always ends
// with a NUL and the bytes after the text are zero. Reading never runs past
// the received bytes; a length that does so fails the reader.
//
// Stateless; any thread. Scratch units pass through a stack buffer that is
// wiped afterwards (passwords travel as PTP strings).
#pragma once

#include <cstddef>
#include <cstdint>

#include "lumacord/platform/Types.h"
#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"

namespace lumacord::wireless {

// Most UTF-16 units a PTP string carries, terminator excluded (count <= 255).
constexpr size_t kMaxPtpTextUnits = 254;
// Most bytes one PTP string takes on the wire: count byte and 255 units.
constexpr size_t kMaxPtpStringBytes = 1 + 2 * (kMaxPtpTextUnits + 1);

// Writes the text (up to its NUL or maxBytes bytes, whichever comes first;
// null is empty) as a PTP string. lowByte true gives the little-endian UTF-16
// PTP uses; false moves each unit's low byte into the high byte (unit << 8,
// kept to 16 bits). Text needing more than kMaxPtpTextUnits units is cut
// (above). Fails only when the writer's capacity is exhausted.
bool WritePtpText(ptp::ByteWriter& writer, const char* text, size_t maxBytes, bool lowByte);

// Writes the text (up to its NUL or maxBytes bytes) as a byte array.
bool WriteByteArrayText(ptp::ByteWriter& writer, const char* text, size_t maxBytes);

// Reads one PTP string into a text field of `width` bytes. A count of 0 is
// the empty string.
bool ReadPtpTextField(ptp::ByteReader& reader, char* field, size_t width);

// Reads one byte array into a text field of `width` bytes (copied up to an
// embedded NUL, cut before a character that does not fit with the NUL).
bool ReadByteArrayTextField(ptp::ByteReader& reader, char* field, size_t width);

}  // namespace lumacord::wireless
