#include "downloader/ui/station_app.h"

#include "downloader/ui/station_dlg.h"
#include "downloader/ui/tool_app.h"
#include "history/lot_lookup.h"
#include "station/player_sources.h"
#include "station/station_images.h"

namespace kma::ui {

int RunStationWindow(kit::WindowKit& kit, const DownloaderOptions& options,
                     std::unique_ptr<platform::Volumes> volumes,
                     std::unique_ptr<platform::VolumeNoticeSource> notices,
                     station::DeviceOpener openDevice, const std::vector<std::string>& imageFolders,
                     RunListenerMaker listenToRun) {
  // The same mark as the window's: a station beside a running Downloader, or a window beside a
  // running station, would serve the same players twice.
  std::unique_ptr<platform::InstanceMark> mark;
  if (!ClaimDownloaderMark(mark)) return 0;
  StationSetup setup;
  std::string problems;
  const auto collect = [&problems](const std::string& text) {
    problems += (problems.empty() ? "" : "\n") + text;
  };
  if (!station::PrepareStationSettings(imageFolders, "", "", setup.options.settings, collect)) {
    setup.problem = problems;
  }
  if (setup.problem.empty() && !options.recipe.empty()) {
    station::Recipe recipe;
    std::string problem;
    if (!station::ReadRecipe(options.recipe, recipe, problem) ||
        !station::MatchesRecipe(recipe, setup.options.settings.uitPath,
                                setup.options.settings.fontPath, problem)) {
      setup.problem = problem;
    } else {
      setup.options.recipe = std::move(recipe);
    }
  }
  if (setup.problem.empty() && !options.slotFile.empty()) {
    std::string problem;
    if (!station::ReadSlotsFile(options.slotFile, setup.options.slotLabels, problem)) {
      setup.problem = problem;
    }
  }
  setup.options.ports = station::SplitPatterns(options.ports);
  setup.options.lot = options.lot;
  if (!options.lot.empty()) {
    // The same store the runs are recorded in: $KMA_HISTORY or the user's file.
    setup.options.writtenInLot = history::WrittenInLot("", options.lot, {});
  }
  setup.options.maxRunning = options.maxRunning;
  // The tiles' bars rest full for a moment before a run's end text, as the window's does.
  setup.options.endPauseMilliseconds = kWindowEndPauseMilliseconds;
  setup.notifyFailures = options.notify;
  setup.options.openDevice = std::move(openDevice);
  setup.options.listenToRun = std::move(listenToRun);

  // Simulated players alone when there are any: a demo or a test never writes a real disk.
  std::shared_ptr<station::SimulatedPlayers> players;
  std::shared_ptr<station::SystemDisks> disks;
  if (!options.stationPlayers.empty()) {
    std::vector<station::SimulatedPlayers::Entry> entries;
    std::string error;
    station::SimulatedPlayers::Parse(options.stationPlayers, entries, error);
    players = std::make_shared<station::SimulatedPlayers>(std::move(entries));
    setup.startPlayers = [players](station::Station& station, std::string&) {
      players->Start(station);
      return true;
    };
    setup.stopPlayers = [players] { players->Stop(); };
  } else {
    disks = std::make_shared<station::SystemDisks>(std::move(volumes), std::move(notices));
    setup.startPlayers = [disks](station::Station& station, std::string& error) {
      return disks->Start(station, error);
    };
    setup.stopPlayers = [disks] { disks->Stop(); };
  }
  StationDlg dialog(kit, std::move(setup));
  dialog.DoModal();
  return dialog.Status();
}

}  // namespace kma::ui
