// Where a subcommand's output goes and in which form.
//
// Text mode prints lines for a person; JSON mode (--json) prints one JSON
// document per subcommand on `out` (watch: one document per event, each on
// its own line). Error messages always go to `err`; in JSON mode the error
// is also printed as a document on `out`. `terminal` says whether `out` is
// a terminal: only then are progress bars drawn.
//
// Text output may carry what a camera said: every line and warning goes out
// through TerminalText, so control characters in it are shown, not obeyed.
// Documents are printed as the JSON library escapes them (JsonText).
//
// One thread writes at a time: the host thread, or, while the host thread
// waits inside a camera command, the Ctrl-C watcher that cancels it
// (Session::Cancellable) and, in a download, the transfer monitor, which
// take turns under the monitor's lock (Progress.h, Transfers.cpp).
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "LogOptions.h"
#include "TerminalText.h"

namespace lumacord::cli {

using Json = nlohmann::ordered_json;

// The document as JSON text (indented by `indent` spaces per level, or on
// one line). Text in it that is not UTF-8 (a camera's byte array need not
// be) is carried as U+FFFD, which JSON can hold, instead of failing.
inline std::string JsonText(const Json& document, int indent = -1) {
  return document.dump(indent, ' ', false, Json::error_handler_t::replace);
}

class Hook;

struct Console {
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;
  bool json = false;
  // --hook: run after each picture written and at the start and stop of
  // capture and watch (Hook.h); null without one.
  const Hook* hook = nullptr;

  // A line for a person (text mode only).
  void Line(const std::string& text) const {
    if (!json) out << TerminalText(text) << '\n' << std::flush;
  }
  // A document (JSON mode only).
  void Document(const Json& document) const {
    if (json) out << JsonText(document) << '\n' << std::flush;
  }
  // A warning for a person, in either mode.
  // It goes into the log too (--log).
  void Warn(const std::string& text) const {
    err << "lumacord: " << TerminalText(text) << '\n' << std::flush;
    CommandLog::Write(CommandLog::kWarning, text, true);
  }
};

}  // namespace lumacord::cli
