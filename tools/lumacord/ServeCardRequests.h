// serve: what a card request may carry to the host thread, read from the
// request on its worker thread. A file is named by its handle in the path,
// in decimal as the listing gives it; a listing's page by its query
// (offset, limit, refresh). Nothing else of a request goes on. What is
// refused is answered from here: 404 ("not-on-card") for a handle that is
// no handle, 400 ("bad-request") for a query that is not such a page.
#pragma once

#include <httplib.h>

#include <optional>

#include "ServeCard.h"

namespace lumacord::cli {

// The page a listing request asks for: defaults offset 0, limit 50, no
// refresh.
struct CardPage {
  size_t offset = 0;
  size_t limit = 50;
  bool refresh = false;
};
// The largest offset a request may give.
constexpr size_t kMaxCardOffset = 999999999;

// The handle the path's text stands for (1 to 10 decimal digits, at most
// 0xFFFFFFFE); the refusal otherwise.
std::optional<CardAnswer> ReadCardHandle(const std::string& text, DWORD* handle);

// The page from the query: `offset` 0 to kMaxCardOffset, `limit` 1 to
// kMaxCardPage, `refresh` 0 or 1, each at most once and nothing else; the
// refusal otherwise.
std::optional<CardAnswer> ReadCardPage(const httplib::Params& params, CardPage* page);

}  // namespace lumacord::cli
