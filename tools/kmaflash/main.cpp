// kmaflash: download to, inspect and simulate KMA2700 players from the command line.

#include <CLI/CLI.hpp>
#include <csignal>

#include "tools/kmaflash/commands.h"

int main(int argc, char** argv) {
#ifdef SIGPIPE
  // A reader that goes away (`kmaflash download --events | head -1`) must not end a download
  // halfway and leave the player's flash half written: writes to it fail instead, and the
  // command says so at its end.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  CLI::App app{"kmaflash: download to, inspect and simulate KMA2700 players"};
  app.require_subcommand(1);
  kma::tool::CommandRun run;
  kma::tool::AddInfoCommand(app, run);
  kma::tool::AddImageCommand(app, run);
  kma::tool::AddDownloadCommand(app, run);
  kma::tool::AddStationCommand(app, run);
  kma::tool::AddHistoryCommand(app, run);
#if !defined(_WIN32)
  kma::tool::AddListCommand(app, run);
#endif
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? kma::tool::kExitOk : kma::tool::kExitUsage;
  }
  return run ? run() : kma::tool::kExitUsage;
}
