/*
 * Turns the Downloader's command line into DownloaderOptions, answers help, version and usage
 * errors on the console, and builds the context that history records carry.
 * ReadDownloaderCommandLine is the way in from main: it lets ParseDownloaderOptions do the reading
 * and turns the result into an exit status or a go-ahead. Parsing takes two steps, since options
 * may come in any order: the loop collects values, and only then are they checked against the
 * mode, window or station. An empty string stands for an option not given, which is why empty
 * values are refused.
 */
#include "downloader/ui/downloader_options.h"

#include <charconv>
#include <cstdio>

#include "kma_version.h"
#include "simulator/simulator_options.h"
#include "station/player_sources.h"
#include "station/recipe.h"

namespace kma::ui {
namespace {

// --folder DIR or --folder=DIR at arguments[index]; moves `index` past the folder's name.
bool ReadFolderOption(const std::vector<std::string>& arguments, std::size_t& index,
                      DownloaderOptions& options, std::string& error) {
  // The caller has matched the argument already, so whatever is not exactly the name starts with
  // "--folder=" and the value begins one character after the name.
  constexpr std::string_view kFolder = "--folder";
  std::string folder;
  if (arguments[index] == kFolder) {
    if (index + 1 == arguments.size()) {
      error = "--folder needs a folder";
      return false;
    }
    // The index ends on the value, and the caller's loop then steps past it. The value is taken as
    // it stands, even when it starts with a dash.
    folder = arguments[++index];
  } else {
    folder = arguments[index].substr(kFolder.size() + 1);
  }
  if (folder.empty()) {
    // An empty name would quietly mean the usual places.
    error = "--folder needs a folder";
    return false;
  }
  if (!options.folder.empty()) {
    error = "--folder given twice";
    return false;
  }
  options.folder = folder;
  return true;
}

// --NAME VALUE or --NAME=VALUE at arguments[index] into `value`: true when the argument is
// that option (`error` says what is wrong with it, if anything), false when it is another.
bool ReadValueOption(const std::vector<std::string>& arguments, std::size_t& index,
                     std::string_view name, std::string& value, std::string& error) {
  const std::string& argument = arguments[index];
  // A matching start is not enough: "--lots" starts with "--lot", but the next character is
  // neither the end nor '=', so it is left for the other checks.
  if (!argument.starts_with(name)) return false;
  std::string given;
  if (argument.size() == name.size()) {
    if (index + 1 == arguments.size()) {
      error = std::string(name) + " needs a value";
      return true;
    }
    given = arguments[++index];
  } else if (argument[name.size()] == '=') {
    given = argument.substr(name.size() + 1);
  } else {
    return false;
  }
  // On either error `value` keeps what it had, and the result is still true: the argument was this
  // option, only wrongly used.
  if (given.empty()) {
    error = std::string(name) + " needs a value";
  } else if (!value.empty()) {
    error = std::string(name) + " given twice";
  } else {
    value = given;
  }
  return true;
}

}  // namespace

std::string DownloaderVersionText() {
  return std::string("Downloader ") + kProjectVersion;
}

// True when the argument's bare name is in the list, without its dashes and any value: "--style=x"
// and "-style" both become "style". Only names are compared, so the value following an option as a
// separate argument is not recognised.
bool MayBeToolkitOption(std::string_view argument) {
  // Qt's application options, each taken with one dash or two.
  static constexpr std::string_view kToolkitOptions[] = {"platform",
                                                         "platformpluginpath",
                                                         "platformtheme",
                                                         "plugin",
                                                         "qwindowgeometry",
                                                         "qwindowicon",
                                                         "qwindowtitle",
                                                         "reverse",
                                                         "session",
                                                         "display",
                                                         "geometry",
                                                         "style",
                                                         "stylesheet",
                                                         "widgetcount",
                                                         "nograb",
                                                         "dograb",
                                                         "sync",
                                                         "name",
                                                         "title",
                                                         "visual",
                                                         "qmljsdebugger",
                                                         "testability",
                                                         "fn",
                                                         "font",
                                                         "bg",
                                                         "background",
                                                         "fg",
                                                         "foreground",
                                                         "btn",
                                                         "button",
                                                         "ncols",
                                                         "cmap",
                                                         "im",
                                                         "inputstyle",
                                                         "graphicssystem"};
  if (!argument.starts_with('-')) return false;
  argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
  argument = argument.substr(0, argument.find('='));
  for (const std::string_view option : kToolkitOptions) {
    if (argument == option) return true;
  }
  return false;
}

// Fills `options` from scratch and returns false with `error` set at the first problem. After a
// failure `options` may be partly filled and should not be used.
bool ParseDownloaderOptions(const std::vector<std::string>& arguments, DownloaderOptions& options,
                            std::string& error) {
  constexpr std::string_view kSimulate = "--simulate";
  options = DownloaderOptions{};
  // Kept aside until the loop ends: how many players are allowed and how they are checked depends
  // on --station, which may come later.
  std::vector<std::string> simulated;
  bool maxGiven = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--folder" || argument.starts_with("--folder=")) {
      if (!ReadFolderOption(arguments, i, options, error)) return false;
      continue;
    }
    // An exact comparison, so that --station-name gets through to the value options below.
    if (argument == "--station") {
      options.station = true;
      continue;
    }
    if (argument == "--no-notify") {
      options.notify = false;
      continue;
    }
    bool valueOption = false;
    std::string problem;
    for (const auto& [name, value] :
         {std::pair{"--recipe", &options.recipe}, std::pair{"--slots", &options.slotFile},
          std::pair{"--ports", &options.ports}, std::pair{"--station-name", &options.stationName},
          std::pair{"--operator", &options.operatorName}, std::pair{"--lot", &options.lot}}) {
      // Once one name has matched, the others must not be tried: `i` may already stand on the
      // value. In "--recipe --lot", the text "--lot" is the recipe's value and would otherwise be
      // read as an option.
      if (!valueOption && ReadValueOption(arguments, i, name, *value, problem)) valueOption = true;
    }
    // Comes before the valueOption test, because a wrongly used option also counts as matched.
    if (!problem.empty()) {
      error = problem;
      return false;
    }
    if (valueOption) continue;
    if (argument == "--max" || argument.starts_with("--max=")) {
      std::string value;
      if (argument == "--max") {
        if (i + 1 == arguments.size()) {
          error = "--max needs a number";
          return false;
        }
        value = arguments[++i];
      } else {
        value = argument.substr(6);
      }
      int number = 0;
      const auto [end, problem] =
          std::from_chars(value.data(), value.data() + value.size(), number);
      // from_chars stops at the first character that is no digit, so "4x" yields 4 with `end`
      // before the x and is refused. Empty text and numbers too large for an int come back as an
      // error code; 0 and negative numbers fail the last test.
      if (problem != std::errc() || end != value.data() + value.size() || number < 1) {
        error = "--max: not a positive number: " + value;
        return false;
      }
      // A flag of its own tells that --max was given, whatever number it carried; the check for
      // window mode below needs it too.
      if (maxGiven) {
        error = "--max given twice";
        return false;
      }
      maxGiven = true;
      options.maxRunning = number;
      continue;
    }
    std::string device;
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      continue;
    }
    if (argument == "--version") {
      options.version = true;
      continue;
    }
    // Without '=' the default player is used and the next argument is not taken as its value.
    if (argument == kSimulate) {
      device = kDefaultSimulatedPlayer;
    } else if (argument.starts_with(std::string(kSimulate) + "=")) {
      device = argument.substr(kSimulate.size() + 1);
    } else {
      error = "unknown argument: " + argument;
      return false;
    }
    simulated.push_back(device);
  }
  // Window mode: the options that only a station uses are refused rather than ignored.
  // --station-name, --operator and --lot stay allowed, as they go into the history context in both
  // modes.
  if (!options.station) {
    if (maxGiven) {
      error = "--max goes with --station";
      return false;
    }
    if (!options.notify) {
      error = "--no-notify goes with --station";
      return false;
    }
    for (const auto& [name, value] :
         {std::pair{"--recipe", &options.recipe}, std::pair{"--slots", &options.slotFile},
          std::pair{"--ports", &options.ports}}) {
      if (!value->empty()) {
        error = std::string(name) + " goes with --station";
        return false;
      }
    }
    if (simulated.size() > 1) {
      error = "--simulate given twice";
      return false;
    }
    // Runs at most once, since more than one player was refused above.
    for (const std::string& device : simulated) {
      sim::SimulatorOptions simulator;
      std::string reason;
      // When the first test fails the parser is not called and `reason` stays empty; the message
      // then ends after the device, without a second colon.
      if (!sim::IsSimulatorDeviceString(device) ||
          !sim::ParseSimulatorOptions(device, simulator, reason)) {
        error =
            "--simulate: not a simulated player: " + device + (reason.empty() ? "" : ": ") + reason;
        return false;
      }
      options.simulate = device;
    }
    return true;
  }
  // The station's simulated players take the station's own options (arrival, leaving).
  std::vector<station::SimulatedPlayers::Entry> entries;
  // Parsed here only to check the list: the entries are dropped and the strings themselves are
  // handed on.
  if (!station::SimulatedPlayers::Parse(simulated, entries, error)) {
    error = "--simulate: " + error;
    return false;
  }
  options.stationPlayers = std::move(simulated);
  return true;
}

history::RecordContext RecordContextOf(const DownloaderOptions& options, std::string program) {
  history::RecordContext context;
  context.program = std::move(program);
  context.station = options.stationName;
  context.operatorName = options.operatorName;
  context.lot = options.lot;
  station::Recipe recipe;
  std::string error;
  // A recipe that cannot be read does not stop the start here: the context then goes out without
  // its digest, and the error text is dropped.
  if (!options.recipe.empty() && station::ReadRecipe(options.recipe, recipe, error)) {
    context.recipeDigest = recipe.digest;
  }
  return context;
}

// Returns the exit status when the program should end: 2 for a usage error, 0 after help or
// version. Nothing means go on with `options`. An error outranks help, so "--help --unknown" gives
// 2, and help outranks version.
std::optional<int> ReadDownloaderCommandLine(const std::vector<std::string>& arguments,
                                             DownloaderOptions& options) {
  std::string error;
  if (!ParseDownloaderOptions(arguments, options, error)) {
    std::fprintf(stderr, "Downloader: %s\n%s", error.c_str(), kDownloaderUsage);
    return 2;
  }
  if (options.help) {
    std::printf("%s", kDownloaderUsage);
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", DownloaderVersionText().c_str());
    return 0;
  }
  return std::nullopt;
}

}  // namespace kma::ui
