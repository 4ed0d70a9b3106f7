#pragma once
// An option mistyped (`--fodler`) is named with the nearest one the command has (`--folder`).

#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kma::tool {

// The name in `names` nearest to `word` by edit distance (a letter added, left out, changed, or
// two side by side swapped), when it is near enough to be what was meant: at most one edit for
// a short word, two for a longer one. Empty when none is.
std::string NearestName(const std::string& word, const std::vector<std::string>& names);

// For a command line that did not parse: "unknown option --fodler (did you mean --folder?)"
// for the first long option the chosen command does not have and that is near one it has.
// Empty when there is none, and the parser's own message says what is wrong.
std::string UnknownOptionText(const CLI::App& app, int argc, const char* const* argv);

}  // namespace kma::tool
