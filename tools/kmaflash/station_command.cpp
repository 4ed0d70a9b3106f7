// kmaflash station: writes every player plugged in, many at once, each on a worker of its own.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "devices/open_device.h"
#include "platform/program_folder.h"
#include "platform/stop_signals.h"
#include "platform/terminal_resizes.h"
#include "platform/volumes.h"
#include "station/player_sources.h"
#include "station/station_history.h"
#include "station/station_images.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/console_out.h"
#include "tools/kmaflash/image_files.h"
#include "tools/kmaflash/run_history.h"
#include "tools/kmaflash/station_display.h"

namespace kma::tool {
namespace {

struct StationCommandOptions {
  std::string folder;
  std::string uit;
  std::string hzk;
  int maxRunning = 0;
  int count = 0;
  std::string history;
  bool json = false;
  bool verify = false;
  std::vector<std::string> simulate;
  std::string slots;
  std::string ports;
  std::string recipe;
  RecordOptions record;
};

int RunStation(const StationCommandOptions& options) {
  std::vector<station::SimulatedPlayers::Entry> simulated;
  std::string error;
  if (!station::SimulatedPlayers::Parse(options.simulate, simulated, error)) {
    std::fprintf(stderr, "kmaflash: %s\n", error.c_str());
    return kExitUsage;
  }
  station::StationOptions stationOptions;
  const std::string folder = options.folder.empty() ? platform::ProgramFolder() : options.folder;
  if (!station::PrepareStationSettings(
          {folder}, options.uit, options.hzk, stationOptions.settings,
          [](const std::string& text) { std::fprintf(stderr, "kmaflash: %s\n", text.c_str()); })) {
    return kExitFailed;
  }
  if (!options.recipe.empty()) {
    station::Recipe recipe;
    std::string problem;
    if (!station::ReadRecipe(options.recipe, recipe, problem) ||
        !station::MatchesRecipe(recipe, stationOptions.settings.uitPath,
                                stationOptions.settings.fontPath, problem)) {
      std::fprintf(stderr, "kmaflash: %s; the station does not start\n", problem.c_str());
      return kExitFailed;
    }
    stationOptions.recipe = std::move(recipe);
  }
  if (!options.slots.empty() &&
      !station::ReadSlotsFile(options.slots, stationOptions.slotLabels, error)) {
    std::fprintf(stderr, "kmaflash: --slots: %s\n", error.c_str());
    return kExitUsage;
  }
  stationOptions.ports = station::SplitPatterns(options.ports);
  stationOptions.lot = options.record.lot;
  if (!stationOptions.lot.empty()) {
    stationOptions.writtenInLot = station::LookUpWrittenInLot(
        options.history, stationOptions.lot,
        [](const std::string& text) { std::fprintf(stderr, "kmaflash: %s\n", text.c_str()); });
  }
  stationOptions.verifyOnly = options.verify;
  stationOptions.maxRunning = options.maxRunning;
  stationOptions.count = options.count;
  stationOptions.openDevice = devices::OpenDeviceOrTellInUse;
  // Every run goes to the history through one writer, off the players' workers; the station's
  // end waits a bounded time for the last records.
  // A check is recorded as such, apart from the downloads.
  stationOptions.watchRun = station::WatchRunsInHistory(
      options.verify ? "kmaflash station verify" : "kmaflash station", options.history,
      [](const std::string& text) { std::fprintf(stderr, "kmaflash: %s\n", text.c_str()); },
      options.record.Context(stationOptions.recipe ? stationOptions.recipe->digest
                                                   : std::string()));

  std::unique_ptr<station::StationDisplay> display;
  std::unique_ptr<platform::TerminalResizes> resizes;
  if (options.json) {
    display = std::make_unique<station::JsonDisplay>(stdout);
  } else if (platform::StandardOutputIsTerminal()) {
    // The size is read again at every redraw, so a resized terminal gets a table that fits its
    // width and its height; a resize redraws the table at once, also while nothing happens.
    auto terminal = std::make_unique<station::TerminalDisplay>(stdout, [] {
      return std::pair{platform::StandardOutputColumns(), platform::StandardOutputLines()};
    });
    // Above the table, while it waits for players and after: what every run writes.
    terminal->SetHeader(
        station::HeaderLines(station::SummariseImageFiles(stationOptions.settings),
                             stationOptions.recipe ? &*stationOptions.recipe : nullptr));
    resizes =
        std::make_unique<platform::TerminalResizes>([table = terminal.get()] { table->Redraw(); });
    display = std::move(terminal);
  } else {
    display = std::make_unique<station::LineDisplay>(stdout);
  }

  station::Station station(std::move(stationOptions), *display);
  // Ctrl-C and termination requests go to the station, which refuses them during runs.
  platform::StopSignals signals([&station] { station.Interrupt(); });
  if (!signals.Installed()) {
    std::fprintf(stderr, "kmaflash: cannot take over Ctrl-C and termination requests\n");
    return kExitFailed;
  }

  // Simulated players alone when there are any: a demo or a test never writes a real disk.
  std::unique_ptr<station::SimulatedPlayers> players;
  std::unique_ptr<station::SystemDisks> disks;
  if (!simulated.empty()) {
    players = std::make_unique<station::SimulatedPlayers>(std::move(simulated));
    players->Start(station);
  } else {
    disks = std::make_unique<station::SystemDisks>(platform::OpenSystemVolumes(),
                                                   platform::OpenVolumeNoticeSource());
    if (!disks->Start(station, error)) {
      std::fprintf(stderr, "kmaflash: %s\n", error.c_str());
      return kExitFailed;
    }
  }
  int status = station.Run();
  if (players) players->Stop();
  if (disks) disks->Stop();
  return StatusWithOutputWritten(status, kExitFailed);
}

}  // namespace

void AddStationCommand(CLI::App& app, CommandRun& run) {
  auto* cmd = app.add_subcommand(
      "station", "Write every player plugged in, each on a worker of its own, many at once");
  auto options = std::make_shared<StationCommandOptions>();
  AddImageFileOptions(*cmd, options->folder, options->uit, options->hzk, "beside kmaflash");
  cmd->add_option("--max", options->maxRunning,
                  "At most this many downloads at once (default: all)")
      ->check(CLI::PositiveNumber);
  cmd->add_option("--count", options->count, "End once this many runs have ended")
      ->check(CLI::PositiveNumber);
  auto* history =
      cmd->add_option("--history", options->history, kHistoryOptionHelp)->type_name("STORE");
  cmd->add_flag("--json", options->json, "One JSON object per event on standard output");
  cmd->add_flag("--verify", options->verify,
                "Check every player against the files instead of writing it (reads only); "
                "recorded as a verification");
  cmd->add_option(
         "--simulate", options->simulate,
         "A simulated player (sim:...,arrive-ms=N,leave=1,port=PATH); may be given several "
         "times; "
         "then no real disk is watched")
      ->allow_extra_args(false);
  auto* slots = cmd->add_option("--slots", options->slots,
                                "The labels of the ports: lines 'PORT = LABEL' ('1-2.3 = A3'), "
                                "'#' comments; tiles and rows stand in label order")
                    ->type_name("FILE");
  auto* ports = cmd->add_option("--ports", options->ports,
                                "Only the players on these ports are this station's: globs on "
                                "port paths, split by commas ('1-2.*,3-1'); any other disk is "
                                "shown and never written")
                    ->type_name("PATTERN[,PATTERN]");
  auto* recipe = cmd->add_option("--recipe", options->recipe,
                                 "Write only the files this recipe names, by their SHA-256, and "
                                 "only players with the chips it allows (kmaflash recipe make)")
                     ->type_name("FILE");
  AddRecordOptions(*cmd, options->record);
  RefuseEmpty(*history);
  RefuseEmpty(*recipe);
  RefuseEmpty(*slots);
  RefuseEmpty(*ports);
  cmd->callback([&run, options] { run = [options] { return RunStation(*options); }; });
}

}  // namespace kma::tool
