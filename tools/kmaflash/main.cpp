// kmaflash: download to, inspect and simulate KMA2700 players from the command line.

#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <string>

#include "kma_version.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/nearest_option.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader that goes away (`kmaflash download --events | head -1`) must not end a download
  // halfway and leave the player's flash half written: writes to it fail instead, and the
  // command says so at its end.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  CLI::App app{"kmaflash: download to, inspect and simulate KMA2700 players"};
  app.require_subcommand(1);
  // Options are spelled --name on every system: "/work/a.uit" is a path on Windows too, never
  // an option (the subcommands take this from the app when they are made).
  app.allow_windows_style_options(false);
  app.set_version_flag("--version", std::string("kmaflash ") + kma::kProjectVersion);
  kma::tool::CommandRun run;
  kma::tool::AddInfoCommand(app, run);
  kma::tool::AddImageCommand(app, run);
  kma::tool::AddDownloadCommand(app, run);
  kma::tool::AddVerifyCommand(app, run);
  kma::tool::AddDumpCommand(app, run);
  kma::tool::AddStationCommand(app, run);
  kma::tool::AddHistoryCommand(app, run);
  kma::tool::AddRecipeCommand(app, run);
#if !defined(_WIN32)
  kma::tool::AddListCommand(app, run);
#endif
  // A first word that is no option and no command is named as such, not as an extra argument.
  if (argc > 1 && argv[1][0] != '-') {
    bool known = false;
    std::string commands;
    for (const CLI::App* command : app.get_subcommands({})) {
      known = known || command->get_name() == argv[1];
      commands += (commands.empty() ? "" : ", ") + command->get_name();
    }
    if (!known) {
      std::fprintf(stderr, "kmaflash: unknown command '%s' (commands: %s)\n", argv[1],
                   commands.c_str());
      return kma::tool::kExitUsage;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help and --version print what they were asked for and succeed.
    if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
      app.exit(e);
      return kma::tool::kExitOk;
    }
    // A mistyped option is named with the one that was most likely meant.
    const std::string unknown = kma::tool::UnknownOptionText(app, argc, argv);
    std::fprintf(stderr, "kmaflash: %s\nRun 'kmaflash --help' for usage.\n",
                 unknown.empty() ? e.what() : unknown.c_str());
    return kma::tool::kExitUsage;
  }
  return run ? run() : kma::tool::kExitUsage;
}
