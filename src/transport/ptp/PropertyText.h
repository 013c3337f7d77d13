// Device-property values as text, the way photographers write them, by the
// style the property table gives each property (PropertyTable.h):
//
//   style         written as              also read
//   Percent       "80%"                   "80"
//   FNumber       "f/5.6"                 "5.6", "F5.6", "f5.6"
//   FocalLength   "35 mm"                 "35", "35mm"
//   Distance      "850 mm", "1.25 m"      "85 cm", "850" (millimetres)
//   ExposureTime  "1/250", "1/2.5", "2s"  "2\"", "2 s", "2", "0.5" (seconds)
//   Fraction      "1/250", "1/2.5", "2s"  as ExposureTime
//   Iso           "ISO 800"               "800", "iso800"
//   Ev            "+0.7 EV", "0.0 EV"     "+0.7", "0.7ev", "+2/3", "-1 1/3"
//   Milliseconds  "500 ms", "2 s"         "500" (milliseconds), "2s"
//   DateTime      "2024-01-31 12:34:56"   "2024-01-31T12:34:56", the ISO 15740 form
//   Zoom          "1.5x"                  "x1.5", "1.5"
//   Flags         "none", "0x00000004"
//   Names         the value's name        its aliases
//   Plain         "42", "-3", "text", "1, 2, 3", "0x0102...0F10" (128 bits)
//
// Names and special values ("auto", "bulb", "infinity") are read without
// regard to case, spaces, hyphens and underscores. The raw forms are read
// for every integer property: "0x" and hex digits (the value's bits), and a
// decimal integer where the style has no number of its own (Plain, Names,
// Flags); for a string property the raw form is the text itself.
//
// Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "transport/ptp/PropertyDatasets.h"

namespace lumacord::ptp {

// The value as text, by the style of `code` in the table. A code the table
// does not know, or a data type that does not suit the style, reads as
// Plain; a value the style cannot show (an f-number of 0) in hex. Whatever
// it writes, ParsePropValue reads as a value of the type.
std::string FormatPropValue(uint16_t code, uint16_t dataType, const PropValue& value);
// The value in the raw form of its type (Plain).
std::string FormatRawPropValue(uint16_t dataType, const PropValue& value);

// Reads text as a value of the property of that data type: the forms above.
// With a description, a text that means one of its enumerated values, as
// near as the style rounds ("+0.7 EV" is 667 thousandths, "1/320" 31
// ten-thousandths, "f/7" f/7.1), gives that value; otherwise the value as
// written, which the description may not allow (Allows). False when the
// text is no value of the type (out is then unspecified).
bool ParsePropValue(uint16_t code, uint16_t dataType, std::string_view text, const DevicePropDesc* desc,
                    PropValue& out);
// Only the raw forms of the type.
bool ParseRawPropValue(uint16_t dataType, std::string_view text, PropValue& out);

}  // namespace lumacord::ptp
