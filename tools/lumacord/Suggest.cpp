#include "Suggest.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace lumacord::cli {
namespace {

// Edits from a to b, a swap of neighbours counting as one.
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string ClosestName(const std::string& word, const std::vector<std::string>& names) {
  if (word.empty()) return {};
  for (const std::string& name : names) {
    if (name.rfind(word, 0) == 0) return name;
  }
  std::string best;
  size_t bestDistance = 3;
  for (const std::string& name : names) {
    const size_t distance = Distance(word, name);
    if (distance < bestDistance) best = name, bestDistance = distance;
  }
  return best;
}

std::string SubcommandHint(CLI::App& app) {
  CLI::App* parent = &app;
  while (!parent->get_subcommands().empty()) parent = parent->get_subcommands().front();
  std::vector<std::string> names;
  for (const CLI::App* command : parent->get_subcommands({})) names.push_back(command->get_name());
  for (const std::string& word : app.remaining()) {
    if (word.empty() || word[0] == '-') continue;
    if (std::find(names.begin(), names.end(), word) != names.end()) return {};
    const std::string closest = ClosestName(word, names);
    return closest.empty() ? std::string() : " Did you mean '" + closest + "'?";
  }
  return {};
}

}  // namespace lumacord::cli
