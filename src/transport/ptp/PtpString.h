// PTP strings: a count byte holding the number of UTF-16 code units including
// the terminating zero unit, then those units little-endian. A count of 0 is
// the empty string (one byte on the wire).
//
// In this codebase text is UTF-8; these functions convert on the way with the
// platform's text conversion, which replaces invalid UTF-8 or UTF-16 by
// U+FFFD rather than refusing it (camera text is outside input that must
// still reach the caller).
#pragma once

#include <cstddef>
#include <string>

#include "transport/ptp/ByteReader.h"
#include "transport/ptp/ByteWriter.h"

namespace lumacord::ptp {

// Most UTF-16 units a PTP string holds, terminator excluded.
constexpr size_t kMaxPtpStringUnits = 254;

// Reads one PTP string. Fails (reader failed) when the units run past the
// data. A missing terminator is accepted (the count decides the length); any
// units after an embedded zero unit are dropped.
bool ReadPtpString(ByteReader& reader, std::string& utf8);

// Writes one PTP string. The empty string is written as the count 0 (one
// byte), the standard's form. Fails (writer failed) when the text needs more
// than kMaxPtpStringUnits units.
bool WritePtpString(ByteWriter& writer, const std::string& utf8);
// The same, but the empty string is written as a count of 1 and one zero unit
// (three bytes), which some vendor datasets require.
bool WritePtpStringTerminated(ByteWriter& writer, const std::string& utf8);

}  // namespace lumacord::ptp
