#include "transport/ptp/PropertyUnits.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "transport/ptp/PropertyDatasets.h"
#include "transport/ptp/PtpCodes.h"

namespace lumacord::ptp::units {
namespace {

// Exposure times below a second as photographers write them (the
// denominators of the third- and half-stop series), so that 31
// ten-thousandths reads 1/320 rather than 1/323.
constexpr const char* kNominalDenominators[] = {
    "8000", "6400", "6000", "5000", "4000", "3200", "3000", "2500", "2000", "1600", "1500", "1250", "1000", "800",
    "750",  "640",  "500",  "400",  "350",  "320",  "250",  "200",  "180",  "160",  "125",  "100",  "90",   "80",
    "60",   "50",   "45",   "40",   "30",   "25",   "20",   "15",   "13",   "10",   "8",    "6",    "5",    "4",
    "3",    "2.5",  "2",    "1.6",  "1.5",  "1.3"};

constexpr uint64_t kTenThousand = 10000;

std::string Lower(std::string_view text) {
  std::string out;
  for (char c : text) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool TakePrefix(std::string_view& s, std::string_view prefix) {
  if (s.substr(0, prefix.size()) != prefix) return false;
  s.remove_prefix(prefix.size());
  s = Trimmed(s);
  return true;
}

// The unit after a number: one of `units` (the empty one allowed when listed).
bool UnitIs(std::string_view rest, std::initializer_list<std::string_view> units) {
  rest = Trimmed(rest);
  for (std::string_view unit : units) {
    if (rest == unit) return true;
  }
  return false;
}

bool FitsWidth(uint16_t type, uint64_t raw) {
  const size_t width = dt::IntegerWidth(type);
  return width == 8 || (width != 0 && raw >> (8 * width) == 0);
}

// A non-negative quantity in `unit`s as a raw integer of the type: the
// nearest one, if it fits.
std::optional<Reading> Scaled(uint16_t type, double quantity, double perUnit) {
  if (!(quantity >= 0)) return std::nullopt;
  const double raw = std::round(quantity * perUnit);
  if (raw > 1.8e19) return std::nullopt;
  const uint64_t bits = static_cast<uint64_t>(raw);
  if (!FitsWidth(type, bits)) return std::nullopt;
  return Reading{bits, quantity};
}

uint64_t Pow10(int n) {
  uint64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// "1/250", "1/2.5", "2", "2s", "2\"", "0.5 s", "500ms": seconds, and the
// fraction as written (numerator and denominator, for the vendor's form).
struct Seconds {
  double value = 0;
  uint64_t numerator = 0, denominator = 1;
  bool written_as_fraction = false;
};

std::optional<Seconds> ParseSeconds(std::string_view text) {
  std::string lower = Lower(Trimmed(text));
  std::string_view s = lower;
  Number a;
  if (!TakeNumber(s, a) || a.negative) return std::nullopt;
  Seconds out;
  if (!s.empty() && s.front() == '/') {
    s.remove_prefix(1);
    Number b;
    if (!TakeNumber(s, b) || b.negative || b.digits == 0) return std::nullopt;
    if (!UnitIs(s, {"", "s", "sec"})) return std::nullopt;
    // a / b = (a.digits * 10^b.scale) / (b.digits * 10^a.scale)
    out.numerator = a.digits * Pow10(b.scale);
    out.denominator = b.digits * Pow10(a.scale);
    out.written_as_fraction = true;
  } else if (UnitIs(s, {"", "s", "sec", "secs", "\"", "''"})) {
    out.numerator = a.digits;
    out.denominator = Pow10(a.scale);
  } else if (UnitIs(s, {"ms"})) {
    out.numerator = a.digits;
    out.denominator = Pow10(a.scale) * 1000;
  } else {
    return std::nullopt;
  }
  out.value = static_cast<double>(out.numerator) / static_cast<double>(out.denominator);
  return out;
}

std::optional<Reading> ParseFraction(uint16_t type, std::string_view text) {
  if (dt::IntegerWidth(type) != 4) return std::nullopt;
  std::optional<Seconds> s = ParseSeconds(text);
  if (!s) return std::nullopt;
  uint64_t num = s->numerator, den = s->denominator;
  // Seconds written as a decimal keep a denominator of 1 or a numerator of
  // 1 where they can (0.5 is 1/2, 2.0 is 2/1); 2.5 stays 25/10.
  // A fraction that does not fit 16 bits each may in its lowest terms.
  const uint64_t divisor = std::gcd(num, den);
  if (divisor != 0 && (!s->written_as_fraction && (num / divisor == 1 || den / divisor == 1))) {
    num /= divisor, den /= divisor;
  } else if (divisor != 0 && (num > 0xFFFF || den > 0xFFFF)) {
    num /= divisor, den /= divisor;
  }
  if (num == 0 || num > 0xFFFF || den > 0xFFFF) return std::nullopt;
  return Reading{(num << 16) | den, s->value};
}

std::string FractionText(uint64_t num, uint64_t den) {
  if (num < den) {
    if (num == 1) return "1/" + std::to_string(den);
    // 10/25 is 1/2.5.
    if ((den * 10) % num == 0) return "1/" + Decimal(den * 10 / num, 1);
    return std::to_string(num) + "/" + std::to_string(den);
  }
  if ((num * 10) % den == 0) return Decimal(num * 10 / den, 1) + "s";
  return std::to_string(num) + "/" + std::to_string(den);
}

std::string ExposureTimeText(uint64_t raw) {
  if (raw >= kTenThousand) return Decimal(raw, 4) + "s";
  const double denominator = static_cast<double>(kTenThousand) / static_cast<double>(raw);
  const char* nearest = nullptr;
  double nearestOff = 0.05;
  for (const char* nominal : kNominalDenominators) {
    std::string_view text = nominal;
    Number n;
    TakeNumber(text, n);
    const double off = std::fabs(denominator / n.Value() - 1);
    if (off < nearestOff) nearest = nominal, nearestOff = off;
  }
  if (nearest != nullptr) return std::string("1/") + nearest;
  if (denominator >= 10) return "1/" + std::to_string(static_cast<uint64_t>(std::llround(denominator)));
  return Decimal(raw, 4) + "s";
}

// "+0.7", "-1 1/3", "+2/3", "0.3 ev": stops.
std::optional<double> ParseStops(std::string_view text) {
  std::string lower = Lower(Trimmed(text));
  std::string_view s = lower;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
    s = Trimmed(s);
  }
  Number whole;
  if (!TakeNumber(s, whole) || whole.negative) return std::nullopt;
  double value = whole.Value();
  std::string_view afterWhole = s;
  s = Trimmed(s);
  auto takeFraction = [&](double& out) {
    Number d;
    if (s.empty() || s.front() != '/') return false;
    s.remove_prefix(1);
    if (!TakeNumber(s, d) || d.negative || d.Value() == 0) return false;
    out = d.Value();
    return true;
  };
  double denominator = 0;
  if (!afterWhole.empty() && afterWhole.front() == '/') {
    if (!takeFraction(denominator)) return std::nullopt;
    value /= denominator;
  } else if (!s.empty() && std::isdigit(static_cast<unsigned char>(s.front())) && afterWhole.size() != s.size()) {
    // A mixed number: "1 1/3".
    Number numerator;
    if (whole.scale != 0 || !TakeNumber(s, numerator) || numerator.negative || !takeFraction(denominator)) {
      return std::nullopt;
    }
    value += numerator.Value() / denominator;
  }
  if (!UnitIs(s, {"", "ev", "stop", "stops"})) return std::nullopt;
  return negative ? -value : value;
}

std::string EvText(int64_t thousandths) {
  if (thousandths == 0) return "0.0 EV";
  char text[32];
  std::snprintf(text, sizeof text, "%+.1f EV", static_cast<double>(thousandths) / 1000.0);
  return text;
}

// A plain count with an optional unit suffix ("80%", "850 mm").
std::optional<double> NumberWithUnit(std::string_view text, std::initializer_list<std::string_view> units) {
  std::string lower = Lower(Trimmed(text));
  std::string_view s = lower;
  Number n;
  if (!TakeNumber(s, n) || n.negative || !UnitIs(s, units)) return std::nullopt;
  return n.Value();
}

}  // namespace

double Number::Value() const {
  const double magnitude = static_cast<double>(digits) / static_cast<double>(Pow10(scale));
  return negative ? -magnitude : magnitude;
}

bool TakeNumber(std::string_view& text, Number& out) {
  std::string_view s = text;
  Number n;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    n.negative = s.front() == '-';
    s.remove_prefix(1);
  }
  bool any = false, point = false;
  while (!s.empty()) {
    const char c = s.front();
    if (c == '.' && !point) {
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      const uint64_t digit = static_cast<uint64_t>(c - '0');
      if (n.digits > (~uint64_t{0} - digit) / 10) return false;  // beyond 64 bits
      n.digits = n.digits * 10 + digit;
      if (point) ++n.scale;
      any = true;
    } else {
      break;
    }
    s.remove_prefix(1);
  }
  if (!any) return false;
  out = n;
  text = s;
  return true;
}

std::string Decimal(uint64_t value, int scale) {
  std::string whole = std::to_string(value / Pow10(scale));
  std::string fraction = std::to_string(value % Pow10(scale));
  fraction.insert(0, static_cast<size_t>(scale) - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  return fraction.empty() ? whole : whole + "." + fraction;
}

bool HasUnits(ValueStyle style) {
  switch (style) {
    case ValueStyle::Plain:
    case ValueStyle::Names:
    case ValueStyle::Flags:
    case ValueStyle::DateTime:
      return false;
    default:
      return true;
  }
}

std::optional<std::string> Format(ValueStyle style, uint16_t type, uint64_t raw) {
  switch (style) {
    case ValueStyle::Percent: return std::to_string(raw) + "%";
    case ValueStyle::FNumber:
      if (raw == 0) return std::nullopt;
      return "f/" + Decimal(raw, 2);
    case ValueStyle::FocalLength: return Decimal(raw, 2) + " mm";
    case ValueStyle::Distance: return raw < 1000 ? std::to_string(raw) + " mm" : Decimal(raw, 3) + " m";
    case ValueStyle::ExposureTime:
      if (raw == 0) return std::nullopt;
      return ExposureTimeText(raw);
    case ValueStyle::Fraction: {
      const uint64_t num = raw >> 16 & 0xFFFF, den = raw & 0xFFFF;
      if (num == 0 || den == 0 || raw >> 32 != 0) return std::nullopt;
      return FractionText(num, den);
    }
    case ValueStyle::Iso: return "ISO " + std::to_string(raw);
    case ValueStyle::Ev: return EvText(SignedValue(type, raw));
    case ValueStyle::Milliseconds:
      if (raw % 1000 == 0) return std::to_string(raw / 1000) + " s";
      return raw < 1000 ? std::to_string(raw) + " ms" : Decimal(raw, 3) + " s";
    case ValueStyle::Zoom: return Decimal(raw, 1) + "x";
    case ValueStyle::Flags: {
      if (raw == 0) return "none";
      char text[24];
      std::snprintf(text, sizeof text, "0x%0*llX", static_cast<int>(2 * dt::IntegerWidth(type)),
                    static_cast<unsigned long long>(raw));
      return text;
    }
    default: return std::nullopt;
  }
}

std::optional<Reading> Parse(ValueStyle style, uint16_t type, std::string_view text) {
  std::string lower = Lower(Trimmed(text));
  std::string_view s = lower;
  switch (style) {
    case ValueStyle::Percent: {
      auto v = NumberWithUnit(s, {"", "%"});
      if (!v || *v != std::floor(*v)) return std::nullopt;
      return Scaled(type, *v, 1);
    }
    case ValueStyle::FNumber: {
      if (!TakePrefix(s, "f/")) TakePrefix(s, "f");
      auto v = NumberWithUnit(s, {""});
      if (!v || *v == 0) return std::nullopt;
      return Scaled(type, *v, 100);
    }
    case ValueStyle::FocalLength: {
      auto v = NumberWithUnit(s, {"", "mm"});
      if (!v) return std::nullopt;
      return Scaled(type, *v, 100);
    }
    case ValueStyle::Distance: {
      if (auto mm = NumberWithUnit(s, {"", "mm"})) return Scaled(type, *mm, 1);
      if (auto cm = NumberWithUnit(s, {"cm"})) return Scaled(type, *cm * 10, 1);
      if (auto m = NumberWithUnit(s, {"m"})) return Scaled(type, *m * 1000, 1);
      return std::nullopt;
    }
    case ValueStyle::ExposureTime: {
      std::optional<Seconds> seconds = ParseSeconds(s);
      if (!seconds || seconds->value == 0) return std::nullopt;
      return Scaled(type, seconds->value, static_cast<double>(kTenThousand));
    }
    case ValueStyle::Fraction: return ParseFraction(type, s);
    case ValueStyle::Iso: {
      TakePrefix(s, "iso");
      auto v = NumberWithUnit(s, {""});
      if (!v || *v != std::floor(*v)) return std::nullopt;
      return Scaled(type, *v, 1);
    }
    case ValueStyle::Ev: {
      std::optional<double> stops = ParseStops(s);
      if (!stops || !dt::IsSigned(type)) return std::nullopt;
      double thousandths = std::round(*stops * 1000);
      const size_t width = dt::IntegerWidth(type);
      const double limit = std::ldexp(1.0, static_cast<int>(8 * width) - 1);
      // The type's extremes as written to a tenth of a stop ("-32.8 EV")
      // still mean them.
      if (thousandths < -limit && thousandths >= -limit - 50) thousandths = -limit;
      if (thousandths >= limit && thousandths < limit + 50) thousandths = limit - 1;
      if (thousandths < -limit || thousandths >= limit) return std::nullopt;
      const uint64_t mask = width == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * width)) - 1;
      return Reading{static_cast<uint64_t>(static_cast<int64_t>(thousandths)) & mask, *stops};
    }
    case ValueStyle::Milliseconds: {
      if (auto ms = NumberWithUnit(s, {"", "ms"})) return Scaled(type, *ms, 1);
      if (auto sec = NumberWithUnit(s, {"s", "sec"})) return Scaled(type, *sec, 1000);
      return std::nullopt;
    }
    case ValueStyle::Zoom: {
      if (!TakePrefix(s, "x") && !s.empty() && s.back() == 'x') s.remove_suffix(1);
      auto v = NumberWithUnit(s, {""});
      if (!v) return std::nullopt;
      return Scaled(type, *v, 10);
    }
    case ValueStyle::Flags:
      if (s == "none") return Reading{0, 0};
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<double> Quantity(ValueStyle style, uint16_t type, uint64_t raw) {
  switch (style) {
    case ValueStyle::FNumber:
    case ValueStyle::FocalLength: return static_cast<double>(raw) / 100;
    case ValueStyle::ExposureTime: return static_cast<double>(raw) / static_cast<double>(kTenThousand);
    case ValueStyle::Fraction: {
      const uint64_t num = raw >> 16 & 0xFFFF, den = raw & 0xFFFF;
      if (den == 0 || raw >> 32 != 0) return std::nullopt;
      return static_cast<double>(num) / static_cast<double>(den);
    }
    case ValueStyle::Ev: return static_cast<double>(SignedValue(type, raw)) / 1000;
    default: return static_cast<double>(raw);
  }
}

bool SameQuantity(ValueStyle style, double a, double b) {
  const double larger = std::max(std::fabs(a), std::fabs(b));
  switch (style) {
    case ValueStyle::ExposureTime:
    case ValueStyle::Fraction: return std::fabs(a - b) <= 0.05 * larger;
    case ValueStyle::FNumber: return std::fabs(a - b) <= 0.03 * larger;
    case ValueStyle::FocalLength: return std::fabs(a - b) <= 0.005 * larger;
    case ValueStyle::Ev: return std::fabs(a - b) <= 0.06;
    default: return a == b;
  }
}

}  // namespace lumacord::ptp::units
