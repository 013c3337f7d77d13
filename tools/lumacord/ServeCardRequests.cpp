#include "ServeCardRequests.h"

#include <algorithm>
#include <cctype>

namespace lumacord::cli {
namespace {

bool Digits(const std::string& text, size_t most) {
  return !text.empty() && text.size() <= most &&
         std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

CardAnswer BadQuery(const std::string& message) {
  return {400, {{"ok", false}, {"reason", "bad-request"}, {"error", message}}, {}};
}

}  // namespace

std::optional<CardAnswer> ReadCardHandle(const std::string& text, DWORD* handle) {
  if (Digits(text, 10)) {
    const unsigned long long value = std::stoull(text);
    if (value >= 1 && value <= 0xFFFFFFFEull) {
      *handle = static_cast<DWORD>(value);
      return std::nullopt;
    }
  }
  return CardAnswer{404, {{"ok", false}, {"reason", "not-on-card"}, {"error", "not a file's handle"}}, {}};
}

std::optional<CardAnswer> ReadCardPage(const httplib::Params& params, CardPage* page) {
  CardPage read;
  for (const auto& [key, value] : params) {
    if (params.count(key) != 1) return BadQuery("'" + key + "' is given more than once");
    if (key == "offset") {
      if (!Digits(value, 9)) return BadQuery("offset is a number from 0 to " + std::to_string(kMaxCardOffset));
      read.offset = std::stoul(value);
    } else if (key == "limit") {
      if (!Digits(value, 3) || std::stoul(value) < 1 || std::stoul(value) > kMaxCardPage) {
        return BadQuery("limit is a number from 1 to " + std::to_string(kMaxCardPage));
      }
      read.limit = std::stoul(value);
    } else if (key == "refresh") {
      if (value != "0" && value != "1") return BadQuery("refresh is 0 or 1");
      read.refresh = value == "1";
    } else {
      return BadQuery("the card's listing takes offset, limit and refresh only");
    }
  }
  *page = read;
  return std::nullopt;
}

}  // namespace lumacord::cli
