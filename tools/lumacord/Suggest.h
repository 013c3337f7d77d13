// What a user probably meant by a subcommand the command line does not
// have ("lumacord inf": info).
#pragma once

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace lumacord::cli {

// The name among `names` closest to `word`: one that begins with it, or
// else the nearest within two edits (a letter left out, added, changed or
// two swapped); "" when none is that close.
std::string ClosestName(const std::string& word, const std::vector<std::string>& names);
// After a failed parse of `app`: " Did you mean 'info'?" when the first
// word left over is not a subcommand of the innermost subcommand given
// but close to one of its subcommands; "" otherwise.
std::string SubcommandHint(CLI::App& app);

}  // namespace lumacord::cli
