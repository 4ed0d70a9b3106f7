// Feeds arbitrary command lines to kmaflash's parser, built as the program builds it: every
// subcommand added to one application, then parsed. The command that a line chooses is not run
// (that would touch devices and files); parsing alone must never crash or hang.
//
// Input: the arguments, separated by NUL bytes (at most 24 of them).

#include <CLI/CLI.hpp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/kmaflash/commands.h"

namespace {

constexpr std::size_t kMostArguments = 24;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments = {"kmaflash"};
  std::string current;
  for (std::size_t i = 0; i < size && arguments.size() < kMostArguments; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (arguments.size() < kMostArguments) arguments.push_back(current);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());

  CLI::App app{"kmaflash"};
  app.require_subcommand(1);
  kma::tool::CommandRun run;
  kma::tool::AddInfoCommand(app, run);
  kma::tool::AddImageCommand(app, run);
  kma::tool::AddDownloadCommand(app, run);
  kma::tool::AddListCommand(app, run);
  kma::tool::AddStationCommand(app, run);
  kma::tool::AddHistoryCommand(app, run);
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError&) {
    return 0;
  }
  return 0;
}
