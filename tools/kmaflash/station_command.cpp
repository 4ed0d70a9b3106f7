// kmaflash station: writes every player plugged in, many at once, each on a worker of its own.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "devices/open_device.h"
#include "downloader/job/image_folders.h"
#include "history/lot_lookup.h"
#include "history/run_log.h"
#include "platform/program_folder.h"
#include "platform/stop_signals.h"
#include "platform/terminal_resizes.h"
#include "platform/volumes.h"
#include "station/player_sources.h"
#include "station/station_images.h"
#include "tools/kmaflash/commands.h"
#include "tools/kmaflash/console_out.h"
#include "tools/kmaflash/image_files.h"
#include "tools/kmaflash/run_history.h"
#include "tools/kmaflash/station_display.h"

namespace kma::tool {
namespace {

// The most runs or places a station counts: what an int holds.
constexpr long long kMostCount = 2147483647;

// A count in decimal digits, 1 or more: "0x10" or "1e3" are refused, never read in another base
// or form, and the refusal gives the range in plain numbers.
CLI::Validator PositiveCount() {
  return CLI::Validator(
      [](std::string& value) -> std::string {
        const std::string range =
            "give a whole number from 1 to " + std::to_string(kMostCount) + ", in decimal digits";
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) {
          return value + " is not a count: " + range;
        }
        const std::size_t digits =
            value.size() - std::min(value.find_first_not_of('0'), value.size());
        if (digits == 0 || digits > 10 || std::stoll(value) > kMostCount) {
          return value + " is out of range: " + range;
        }
        return {};
      },
      "COUNT");
}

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
  // The files are found as kmaflash download finds them: --folder, or beside kmaflash and then
  // in the data folders.
  if (!station::PrepareStationSettings(
          ProcessImageFolders(options.folder), options.uit, options.hzk, stationOptions.settings,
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
    stationOptions.writtenInLot = history::WrittenInLot(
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
  std::function<void()> endHistoryWait;
  stationOptions.listenToRun = history::RecordRuns(
      options.record.Context(options.verify ? "kmaflash station verify" : "kmaflash station",
                             stationOptions.recipe ? stationOptions.recipe->digest : std::string()),
      options.history,
      [](const std::string& text) { std::fprintf(stderr, "kmaflash: %s\n", text.c_str()); },
      &endHistoryWait);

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

  // Ctrl-C and termination requests go to the station, which refuses them during runs. The
  // handlers are installed before the station is made, so that they are there until its end:
  // once it has stopped, a stop request ends the wait for the history's last records.
  std::mutex stationMutex;
  station::Station* running = nullptr;
  platform::StopSignals signals([&stationMutex, &running, &endHistoryWait] {
    std::lock_guard lock(stationMutex);
    if (running) {
      running->Interrupt();
    } else if (endHistoryWait) {
      endHistoryWait();
    }
  });
  if (!signals.Installed()) {
    std::fprintf(stderr, "kmaflash: cannot take over Ctrl-C and termination requests\n");
    return kExitFailed;
  }
  station::Station station(std::move(stationOptions), *display);
  {
    std::lock_guard lock(stationMutex);
    running = &station;
  }
  // Whichever way this ends, the handlers no longer reach the station once it goes.
  struct Forget {
    std::mutex& mutex;
    station::Station*& station;
    ~Forget() {
      std::lock_guard lock(mutex);
      station = nullptr;
    }
  } forget{stationMutex, running};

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
  AddImageFileOptions(*cmd, options->folder, options->uit, options->hzk,
                      "beside kmaflash, then the kma2700 data folders");
  cmd->add_option("--max", options->maxRunning,
                  "At most this many downloads at once (default: all)")
      ->check(PositiveCount());
  cmd->add_option("--count", options->count, "End once this many runs have ended")
      ->check(PositiveCount());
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
  cmd->callback([&run, options] {
    run = CheckImageFileSlots(
        options->uit, options->hzk,
        CheckHistoryStore(options->history, [options] { return RunStation(*options); }));
  });
}

}  // namespace kma::tool
