// serve: what a settings' request may carry to the host thread, read from
// the request on its worker thread. A request names a setting in its path
// (a name, an alias or a code in hex, as FindCameraPropCode reads them)
// and, to set it, sends {"value": "TEXT"} as application/json; nothing
// else of it goes on. What is refused is answered from here: 404
// ("unknown-property") for a name that names no setting, 400, 411, 413 or
// 415 ("bad-request") for a body that is not such a value.
#pragma once

#include <httplib.h>

#include <optional>
#include <string>

#include "ServeSettings.h"

namespace lumacord::cli {

// A name longer than this names no setting.
constexpr size_t kMaxSettingName = 64;
// The bounds of a set's body and of the value's text in it.
constexpr size_t kMaxSettingBody = 1024;
constexpr size_t kMaxValueText = 256;

// The property the path's name stands for; the refusal otherwise. Only
// letters, digits, spaces, hyphens and underscores make a name.
std::optional<SettingAnswer> ReadSettingName(const std::string& name, WORD* code);

// The value's text from the request's body; the refusal otherwise. A body
// of up to `maxBody` bytes (the server's bound) is read whole, so that the
// connection stays in step for its next request, but kept only up to
// kMaxSettingBody. `res` is the answer as the HTTP library left it after
// the read (413 when the body passed its bound).
std::optional<SettingAnswer> ReadSettingValue(const httplib::Request& req, const httplib::ContentReader& reader,
                                              const httplib::Response& res, size_t maxBody, std::string* value);

}  // namespace lumacord::cli
