/*
 * Finds the long option a mistyped word was most likely meant to be, once the parser has refused
 * the command line. UnknownOptionText follows the leading words down to a subcommand, collects
 * that command's long options and hands a word it does not find among them to NearestName, which
 * ranks the options by EditDistance. No state is kept between calls, and an empty string stands
 * for no suggestion at both levels.
 */
#include "tools/kmaflash/nearest_option.h"

#include <CLI/CLI.hpp>
#include <algorithm>

namespace kma::tool {
namespace {

// Edits from `a` to `b`, two neighbours swapped counting as one (optimal string alignment).
std::size_t EditDistance(const std::string& a, const std::string& b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b; row and
  // column 0 are pure insertions and deletions.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Without this step --fodler would be two edits from --folder; the swap of d and l makes it
      // one.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Every long option `command` takes, "--" included.
std::vector<std::string> LongOptions(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  return names;
}

}  // namespace

std::string NearestName(const std::string& word, const std::vector<std::string>& names) {
  // "--" and the letters of a short word leave little room for a second mistake.
  const std::size_t allowed = word.size() <= 6 ? 1 : 2;
  std::string nearest;
  // One past the limit, so a name too far off is never taken; on a tie the first name stays.
  std::size_t best = allowed + 1;
  for (const std::string& name : names) {
    const std::size_t distance = EditDistance(word, name);
    if (distance < best) {
      best = distance;
      nearest = name;
    }
  }
  return best <= allowed ? nearest : std::string();
}

std::string UnknownOptionText(const CLI::App& app, int argc, const char* const* argv) {
  // The command the words choose: `download`, or `image check`.
  const CLI::App* command = &app;
  int at = 1;
  for (; at < argc; ++at) {
    const std::string word = argv[at];
    if (word.starts_with("-")) break;
    const CLI::App* sub = nullptr;
    for (const CLI::App* candidate : command->get_subcommands({})) {
      if (candidate->get_name() == word) sub = candidate;
    }
    if (!sub) break;
    command = sub;
  }
  const std::vector<std::string> names = LongOptions(*command);
  for (; at < argc; ++at) {
    std::string word = argv[at];
    if (word == "--") break;
    if (!word.starts_with("--")) continue;
    // --max=3 is looked up as --max; without '=' the word stays whole.
    word = word.substr(0, word.find('='));
    if (std::find(names.begin(), names.end(), word) != names.end()) continue;
    const std::string nearest = NearestName(word, names);
    if (!nearest.empty()) return "unknown option " + word + " (did you mean " + nearest + "?)";
  }
  return {};
}

}  // namespace kma::tool
