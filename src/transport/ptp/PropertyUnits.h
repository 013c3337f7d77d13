// The numeric styles of PropertyText.h: integer values in the units of
// photography (f-numbers, exposure times, stops, ISO speeds, lengths,
// durations). Internal to PropertyText.cpp and its tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "transport/ptp/PropertyTable.h"

namespace lumacord::ptp::units {

// A decimal number as written: sign, digits and how many of them follow the
// decimal point. Read without regard to the host's locale.
struct Number {
  bool negative = false;
  uint64_t digits = 0;
  int scale = 0;
  double Value() const;
};
// Takes a number ("12", "+0.7", "-1", ".5") from the front of text; false,
// text untouched, when there is none.
bool TakeNumber(std::string_view& text, Number& out);
// value / 10^scale without trailing zeros: (560, 2) "5.6", (800, 2) "8".
std::string Decimal(uint64_t value, int scale);

// Whether the style writes and reads numbers of its own (rather than names,
// flags or plain integers).
bool HasUnits(ValueStyle style);
// The raw integer as the style writes it; empty when the style cannot show it.
std::optional<std::string> Format(ValueStyle style, uint16_t dataType, uint64_t raw);
// What a text of the style means: the raw integer it encodes (its bits,
// within the type's width) and the quantity in the style's unit (seconds,
// stops, the f-number ...) that enumerated values are matched by.
struct Reading {
  uint64_t raw = 0;
  double quantity = 0;
};
std::optional<Reading> Parse(ValueStyle style, uint16_t dataType, std::string_view text);
// The quantity a raw value stands for; empty when it stands for none.
std::optional<double> Quantity(ValueStyle style, uint16_t dataType, uint64_t raw);
// Whether two quantities are the same value as the style rounds it (an
// exposure time within 5 %, a bias within 0.06 EV, ...). Styles whose values
// are exact never match a different value.
bool SameQuantity(ValueStyle style, double a, double b);

}  // namespace lumacord::ptp::units
