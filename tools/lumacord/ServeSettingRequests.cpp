/*
 * Turns the untrusted parts of a settings request into a property code and a value's text. Both
 * readers return nothing on success and fill their output parameter, or return the finished
 * refusal and leave the value unset. The body passes its checks in a fixed order: length header,
 * size, completeness, media type, JSON shape, then the text itself.
 */
#include "ServeSettingRequests.h"

#include <algorithm>
#include <cctype>

namespace lumacord::cli {
namespace {

SettingAnswer BadRequest(int status, const std::string& message) {
  return {status, {{"ok", false}, {"reason", "bad-request"}, {"error", message}}};
}

// The media type of a Content-Type header, in lower case, without parameters.
std::string MediaType(std::string header) {
  header = header.substr(0, header.find(';'));
  // Cutting "application/json ; charset=utf-8" at the semicolon leaves a trailing space, removed
  // here. For a header of blanks alone, npos + 1 wraps to 0 and everything is erased.
  header.erase(header.find_last_not_of(" \t") + 1);
  for (char& c : header) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return header;
}

}  // namespace

std::optional<SettingAnswer> ReadSettingName(const std::string& name, WORD* code) {
  // The characters are checked before the lookup, and the refusal repeats the name only when it
  // passed.
  const bool plain = !name.empty() && name.size() <= kMaxSettingName &&
                     std::all_of(name.begin(), name.end(), [](char c) {
                       return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ' ';
                     });
  if (plain && FindCameraPropCode(name.c_str(), code)) return std::nullopt;
  return SettingAnswer{404,
                       {{"ok", false},
                        {"reason", "unknown-property"},
                        {"error", plain ? "no setting is named '" + name + "'" : "not a setting's name"}}};
}

std::optional<SettingAnswer> ReadSettingValue(const httplib::Request& req, const httplib::ContentReader& reader,
                                              const httplib::Response& res, size_t maxBody, std::string* value) {
  const bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
  if (!chunked && req.get_header_value_count("Content-Length") == 0) {
    return BadRequest(411, "the value is sent as a JSON body with its Content-Length");
  }
  std::string body;
  size_t seen = 0;
  const bool read = reader([&](const char* data, size_t length) {
    // Every byte is counted but only the first pieces are kept. With a maxBody of 4096, a body of
    // 3000 bytes is read to its end and then refused by its count; returning false past maxBody
    // stops the reading.
    seen += length;
    if (seen <= kMaxSettingBody) body.append(data, length);
    return seen <= maxBody;
  });
  // Size comes before completeness, since an oversized body also makes the reader fail and would
  // otherwise be answered with 400.
  if (seen > kMaxSettingBody || res.status == 413) {
    return BadRequest(413, "the request's body is too large (at most " + std::to_string(kMaxSettingBody) + " bytes)");
  }
  if (!read) return BadRequest(400, "the request's body did not arrive whole");
  if (MediaType(req.get_header_value("Content-Type")) != "application/json") {
    return BadRequest(415, "the value is sent as application/json: {\"value\": \"1/250\"}");
  }
  // With exceptions off, malformed JSON gives a discarded value instead of a throw.
  const Json document = Json::parse(body, nullptr, false);
  if (document.is_discarded() || !document.is_object() || document.size() != 1 || !document.contains("value") ||
      !document["value"].is_string()) {
    return BadRequest(400, "the body is a JSON object with one member, \"value\", a text: {\"value\": \"1/250\"}");
  }
  const std::string text = document["value"].get<std::string>();
  // A JSON escape can put a zero byte into the text, and the set passes it on as a C string, which
  // would end there.
  if (text.empty() || text.size() > kMaxValueText || text.find('\0') != std::string::npos) {
    return BadRequest(400, "the value is a text of 1 to " + std::to_string(kMaxValueText) + " bytes");
  }
  *value = text;
  return std::nullopt;
}

}  // namespace lumacord::cli
