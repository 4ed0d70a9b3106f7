// The Downloader on Windows: the Win32 window kit, the system's drive letters, and with
// --simulate a simulated player on a drive letter of its own. The main window is a top-level
// window, so the system's volume broadcasts reach it as WM_DEVICECHANGE; the kit hands them to
// its OnDeviceChange, and only the simulated player's notices come from a notice source. With
// --station the station window, which hears of volumes from a notice window of its own.

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devices/open_device.h"
#include "downloader/job/image_folders.h"
#include "downloader/ui/downloader_options.h"
#include "downloader/ui/downloader_resources.h"
#include "downloader/ui/station_app.h"
#include "downloader/ui/tool_app.h"
#include "history/run_log.h"
#include "platform/program_folder.h"
#include "platform/win32/utf16_text.h"
#include "platform/win32/win32_window_kit.h"

int wmain(int argc, wchar_t** argv) {
  using namespace kma;
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(platform::win32::Narrow(argv[i]));
  ui::DownloaderOptions options;
  if (const std::optional<int> status = ui::ReadDownloaderCommandLine(arguments, options)) {
    return *status;
  }

  const std::vector<std::string> imageFolders =
      ImageFolders(options.folder, platform::ProgramFolder(), platform::ReadDataFolderVariables());
  // What cannot be recorded in the history is told to standard error: a window program has no
  // console, so it reaches a person or a test that redirected it, and nobody otherwise.
  const auto warn = [](const std::string& text) {
    std::fprintf(stderr, "Downloader: %s\n", text.c_str());
  };
  if (options.station) {
    std::unique_ptr<kit::WindowKit> kit =
        platform::win32::OpenWin32WindowKit(ui::DownloaderResources(), "Downloader");
    // Every run of the station is recorded in the history.
    return ui::RunStationWindow(
        *kit, options, platform::OpenSystemVolumes(), platform::OpenVolumeNoticeSource(),
        devices::OpenDeviceOrTellInUse, imageFolders,
        history::RecordRuns(ui::RecordContextOf(options, "Downloader station"), "", warn));
  }
  std::unique_ptr<kit::WindowKit> kit = platform::win32::OpenWin32WindowKit(
      ui::DownloaderResources(), "Downloader", {.deliverDeviceChanges = true});
  // Every run is recorded in the history (%KMA_HISTORY% or the user's file), when it can be.
  return ui::RunDownloader(
      *kit, options, platform::OpenSystemVolumes(), nullptr, devices::OpenDevice, imageFolders,
      history::RecordRuns(ui::RecordContextOf(options, "Downloader"), "", warn));
}
