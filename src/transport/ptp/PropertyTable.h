// The one table of the device properties the system knows: the ISO 15740
// standard's (0x5001 to 0x501F) and the vendor ones the library uses (the
// PTP_DPC_ codes of PtpCodes.h). Each entry gives the property's name in
// ISO 15740 terms (the vendor's in the same style), a label for people, the
// data type the standard or the vendor gives it, how its values read as
// text (PropertyText.h) and, for values that have names (white balance
// presets, exposure programs ...), those names.
//
// The library, its C and .NET interfaces, the command, the page and the
// simulator all take names, labels and value texts from here; none keeps a
// copy. Static data, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace lumacord::ptp {

// How the values of a property read as text.
enum class ValueStyle : uint8_t {
  Plain,         // integers in decimal, 128-bit ones in hex, strings as they stand, arrays "1, 2, 3"
  Names,         // the entry's value names (others in hex, "0x8001")
  Percent,       // battery level: "80%"
  FNumber,       // hundredths: "f/5.6"
  FocalLength,   // hundredths of a millimetre: "35 mm"
  Distance,      // millimetres: "850 mm", "1.25 m"
  ExposureTime,  // ten-thousandths of a second: "1/250", "1/2.5", "2s"
  Fraction,      // numerator in the high 16 bits, denominator in the low: "1/250", "1.3s"
  Iso,           // an ISO speed: "ISO 800"
  Ev,            // signed thousandths of a stop: "+0.7 EV"
  Milliseconds,  // "500 ms", "2 s"
  DateTime,      // "YYYYMMDDThhmmss": "2024-01-31 12:34:56"
  Zoom,          // tenths: "1.5x"
  Flags,         // bits: "none", "0x00000004"
};

// A value with a name. Names and aliases compare without regard to case,
// spaces, hyphens and underscores.
struct NamedValue {
  uint64_t value;
  const char* name;
  const char* aliases;  // other spellings, '|'-separated; "" for none
};

struct PropertyInfo {
  uint16_t code;
  const char* name;     // "ExposureTime", "FNumber", ... (unique, compared as names are)
  const char* label;    // "Exposure time", "Aperture", ...
  const char* aliases;  // other names a user may type, '|'-separated ("iso"); "" for none
  uint16_t dataType;    // dt::...
  ValueStyle style;
  std::span<const NamedValue> names;  // named values (also special ones of a numeric style)
  bool vendor;
};

// Every entry, by code.
std::span<const PropertyInfo> PropertyTable();
// The entry of a code; null when the table does not know it.
const PropertyInfo* FindProperty(uint16_t code);
// The code a user's name stands for: an entry's name or alias, or a code
// written in hex ("0x500F", also for properties the table does not know).
// False when it names nothing.
bool FindPropertyCode(std::string_view name, uint16_t& code);
// Whether two names are the same: letters and digits compared without
// regard to case, everything else left out.
bool SameName(std::string_view a, std::string_view b);
// Whether `name` is one of the '|'-separated names in `list`.
bool InNameList(std::string_view list, std::string_view name);

}  // namespace lumacord::ptp
