// Text on the user's terminal.
//
// What a camera or a network peer said (model, names, comment, SSID,
// profile and file names, device IDs) may hold control characters that a
// terminal would obey: an escape sequence can retitle the window, clear the
// screen, move the cursor over earlier output or, on some terminals, answer
// back as if typed. Every line of text output goes through TerminalText
// (Console.h); --json output is left to the JSON library (JsonText).
#pragma once

#include <string>
#include <string_view>

namespace lumacord::cli {

// The text with each control character shown escaped: C0 codes and DEL as
// "\x1b", C1 codes (U+0080 to U+009F) as "\u009b", and each byte that is
// not part of UTF-8 as "\xff". Everything else, line breaks excepted, stays
// as it is; a line break is escaped too, so one call gives one line.
std::string TerminalText(std::string_view text);

}  // namespace lumacord::cli
