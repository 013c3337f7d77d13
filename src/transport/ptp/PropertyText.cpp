#include "transport/ptp/PropertyText.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "transport/ptp/PropertyTable.h"
#include "transport/ptp/PropertyUnits.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::ptp {
namespace {

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool IsHexPrefixed(std::string_view s) { return s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X'); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether the table's style can show values of this data type: the type
// the table gives the property, any other integer type for names, flags
// and plain numbers, and for a unit another integer of up to 32 bits of
// the same sign (a camera that gives a setting another width than the
// standard does); a 64-bit or negative quantity of a unit has no text.
bool Suits(const PropertyInfo& info, uint16_t dataType) {
  if (dataType == info.dataType) return true;
  if (dt::IntegerWidth(dataType) == 0 || dt::IntegerWidth(info.dataType) == 0) return false;
  if (!units::HasUnits(info.style)) return true;
  if (info.style == ValueStyle::Fraction || dt::IntegerWidth(dataType) > 4) return false;
  return dt::IsSigned(dataType) == (info.style == ValueStyle::Ev);
}

std::string HexText(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// "20240131T123456.5Z" -> "2024-01-31 12:34:56.5Z"; other text as it stands.
std::string DateTimeText(const std::string& compact) {
  auto digits = [&](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i) {
      if (i >= compact.size() || !std::isdigit(static_cast<unsigned char>(compact[i]))) return false;
    }
    return true;
  };
  if (!digits(0, 8) || compact.size() < 15 || compact[8] != 'T' || !digits(9, 6)) return compact;
  return compact.substr(0, 4) + "-" + compact.substr(4, 2) + "-" + compact.substr(6, 2) + " " + compact.substr(9, 2) +
         ":" + compact.substr(11, 2) + ":" + compact.substr(13, 2) + compact.substr(15);
}

// "2024-01-31 12:34:56" (or with a T) -> "20240131T123456"; other text as it stands.
std::string CompactDateTime(std::string_view text) {
  const std::string s(Trimmed(text));
  const char* shape = "dddd-dd-dd?dd:dd:dd";
  if (s.size() < 19) return std::string(text);
  for (size_t i = 0; i < 19; ++i) {
    const bool ok = shape[i] == 'd'   ? std::isdigit(static_cast<unsigned char>(s[i])) != 0
                    : shape[i] == '?' ? s[i] == ' ' || s[i] == 'T'
                                      : s[i] == shape[i];
    if (!ok) return std::string(text);
  }
  return s.substr(0, 4) + s.substr(5, 2) + s.substr(8, 2) + "T" + s.substr(11, 2) + s.substr(14, 2) + s.substr(17, 2) +
         s.substr(19);
}

std::string RawScalarText(uint16_t type, const PropValue& v) {
  if (dt::ScalarWidth(type) == 16) {
    std::string text = "0x";
    char pair[3];
    for (size_t i = v.wide.size(); i-- > 0;) {
      std::snprintf(pair, sizeof pair, "%02X", v.wide[i]);
      text += pair;
    }
    return text;
  }
  return dt::IsSigned(type) ? std::to_string(SignedValue(type, v.integer)) : std::to_string(v.integer);
}

bool ParseRawScalar(uint16_t type, std::string_view text, PropValue& out) {
  text = Trimmed(text);
  out = PropValue{};
  const size_t width = dt::ScalarWidth(type);
  if (width == 0 || text.empty()) return false;
  if (IsHexPrefixed(text)) {
    std::string_view digits = text.substr(2);
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 2 * width) return false;
    std::vector<uint8_t> bytes(width, 0);
    for (size_t i = 0; i < digits.size(); ++i) {
      const int d = HexDigit(digits[digits.size() - 1 - i]);
      if (d < 0) return false;
      bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] | (d << (4 * (i % 2))));
    }
    if (width == 16) {
      out.wide = std::move(bytes);
    } else {
      for (size_t i = 0; i < width; ++i) out.integer |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    }
    return true;
  }
  std::string_view s = text;
  units::Number n;
  if (!units::TakeNumber(s, n) || !s.empty() || n.scale != 0) return false;
  const bool isSigned = dt::IsSigned(type);
  if (n.negative && !isSigned) return false;
  if (width == 16) {
    // Decimal 128-bit values are those of 64 bits, sign-extended for INT128.
    if (n.digits > (isSigned ? (n.negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1) : ~uint64_t{0})) {
      return false;
    }
    const uint64_t bits = n.negative ? ~n.digits + 1 : n.digits;
    out.wide.assign(16, n.negative ? 0xFF : 0x00);
    for (size_t i = 0; i < 8; ++i) out.wide[i] = static_cast<uint8_t>(bits >> (8 * i));
    return true;
  }
  const unsigned bits = static_cast<unsigned>(8 * width);
  const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  if (isSigned) {
    const uint64_t limit = uint64_t{1} << (bits - 1);
    if (n.digits > (n.negative ? limit : limit - 1)) return false;
    out.integer = (n.negative ? ~n.digits + 1 : n.digits) & mask;
  } else {
    if (n.digits > mask) return false;
    out.integer = n.digits;
  }
  return true;
}

}  // namespace

std::string FormatRawPropValue(uint16_t dataType, const PropValue& value) {
  if (dataType == dt::String) return value.text;
  if (dt::IsArray(dataType)) {
    std::string text;
    for (const PropValue& element : value.elements) {
      if (!text.empty()) text += ", ";
      text += RawScalarText(dt::ElementType(dataType), element);
    }
    return text;
  }
  return RawScalarText(dataType, value);
}

bool ParseRawPropValue(uint16_t dataType, std::string_view text, PropValue& out) {
  if (dataType == dt::String) {
    out = PropValue{};
    out.text = std::string(text);
    return true;
  }
  if (!dt::IsArray(dataType)) return ParseRawScalar(dataType, text, out);
  out = PropValue{};
  std::string_view s = Trimmed(text);
  if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = Trimmed(s.substr(1, s.size() - 2));
  while (!s.empty()) {
    const size_t comma = s.find(',');
    PropValue element;
    if (!ParseRawScalar(dt::ElementType(dataType), s.substr(0, comma), element)) return false;
    out.elements.push_back(std::move(element));
    if (comma == std::string_view::npos) break;
    s.remove_prefix(comma + 1);
    if (Trimmed(s).empty()) return false;  // "1, 2," ends in nothing
  }
  return true;
}

std::string FormatPropValue(uint16_t code, uint16_t dataType, const PropValue& value) {
  const PropertyInfo* info = FindProperty(code);
  if (info == nullptr || !Suits(*info, dataType) || !FitsType(dataType, value)) {
    return FormatRawPropValue(dataType, value);
  }
  if (dataType == dt::String) return info->style == ValueStyle::DateTime ? DateTimeText(value.text) : value.text;
  if (dt::IntegerWidth(dataType) == 0) return FormatRawPropValue(dataType, value);
  for (const NamedValue& named : info->names) {
    if (named.value == value.integer) return named.name;
  }
  if (info->style == ValueStyle::Names) return HexText(value.integer);
  if (auto text = units::Format(info->style, dataType, value.integer)) return *text;
  // A value the style cannot show (an f-number of 0) in hex, which reads
  // back as the same bits (a decimal number would read in the style's unit).
  if (units::HasUnits(info->style)) return HexText(value.integer);
  return FormatRawPropValue(dataType, value);
}

bool ParsePropValue(uint16_t code, uint16_t dataType, std::string_view text, const DevicePropDesc* desc,
                    PropValue& out) {
  const PropertyInfo* info = FindProperty(code);
  if (info == nullptr || !Suits(*info, dataType) || dt::IntegerWidth(dataType) == 0) {
    if (info != nullptr && dataType == dt::String && info->style == ValueStyle::DateTime) {
      out = PropValue{};
      out.text = CompactDateTime(text);
      return true;
    }
    return ParseRawPropValue(dataType, text, out);
  }
  const std::string_view trimmed = Trimmed(text);
  for (const NamedValue& named : info->names) {
    if (SameName(named.name, trimmed) || (*named.aliases != '\0' && InNameList(named.aliases, trimmed))) {
      out = PropValue(named.value);
      return FitsType(dataType, out);
    }
  }
  if (IsHexPrefixed(trimmed) || !units::HasUnits(info->style)) {
    if (info->style == ValueStyle::Flags) {
      if (auto reading = units::Parse(info->style, dataType, trimmed)) {
        out = PropValue(reading->raw);
        return true;
      }
    }
    return ParseRawScalar(dataType, trimmed, out);
  }
  const std::optional<units::Reading> reading = units::Parse(info->style, dataType, trimmed);
  if (!reading) return false;
  out = PropValue(reading->raw);
  // The enumerated value the text means, as near as the style rounds.
  if (desc != nullptr && desc->form == DevicePropDesc::Form::Enumeration && desc->dataType == dataType) {
    const PropValue* nearest = nullptr;
    double nearestOff = 0;
    for (const PropValue& candidate : desc->enumeration) {
      const std::optional<double> quantity = units::Quantity(info->style, dataType, candidate.integer);
      if (!quantity || !units::SameQuantity(info->style, reading->quantity, *quantity)) continue;
      const double off = std::fabs(*quantity - reading->quantity);
      if (nearest == nullptr || off < nearestOff) nearest = &candidate, nearestOff = off;
    }
    if (nearest != nullptr) out = *nearest;
  }
  return true;
}

}  // namespace lumacord::ptp
