#pragma once
// The subcommands of kmaflash. Each adds itself to the application and sets `run` to what it
// does once the command line has been parsed; `run` returns the exit status.

#include <functional>

namespace CLI {
class App;
}

namespace kma::tool {

using CommandRun = std::function<int()>;

// Exit statuses shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
// A download stopped by a second stop request (128 + SIGINT, as shells report Ctrl-C).
inline constexpr int kExitInterrupted = 130;

void AddInfoCommand(CLI::App& app, CommandRun& run);
void AddImageCommand(CLI::App& app, CommandRun& run);
void AddDownloadCommand(CLI::App& app, CommandRun& run);
void AddVerifyCommand(CLI::App& app, CommandRun& run);
void AddDumpCommand(CLI::App& app, CommandRun& run);
void AddListCommand(CLI::App& app, CommandRun& run);  // Linux for now
void AddStationCommand(CLI::App& app, CommandRun& run);
void AddHistoryCommand(CLI::App& app, CommandRun& run);
void AddRecipeCommand(CLI::App& app, CommandRun& run);

}  // namespace kma::tool
