// Where a subcommand's output goes and in which form.
//
// Text mode prints lines for a person; JSON mode (--json) prints one JSON
// document per subcommand on `out` (watch: one document per event, each on
// its own line). Error messages always go to `err`; in JSON mode the error
// is also printed as a document on `out`. `terminal` says whether `out` is
// a terminal: only then are progress bars drawn.
//
// One thread writes at a time: the host thread, or a transfer monitor while
// the host thread waits inside a download (Progress.h).
#pragma once

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

namespace lumacord::cli {

using Json = nlohmann::ordered_json;

struct Console {
  std::ostream& out;
  std::ostream& err;
  bool terminal = false;
  bool json = false;

  // A line for a person (text mode only).
  void Line(const std::string& text) const {
    if (!json) out << text << '\n' << std::flush;
  }
  // A document (JSON mode only).
  void Document(const Json& document) const {
    if (json) out << document.dump() << '\n' << std::flush;
  }
  // A warning for a person, in either mode.
  void Warn(const std::string& text) const { err << "lumacord: " << text << '\n' << std::flush; }
};

}  // namespace lumacord::cli
