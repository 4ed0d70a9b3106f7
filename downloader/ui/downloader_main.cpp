// The Downloader on Linux: the Qt window kit, the system's drives and their notices, and with
// --simulate a simulated player on a drive letter of its own.

#include <algorithm>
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
#include "platform/qt/font_check.h"
#include "platform/qt/qt_window_kit.h"
#include "platform/qt/termination_requests.h"

int main(int argc, char** argv) {
  using namespace kma;
  // --help, --version and usage errors need no window: they are answered before the toolkit
  // starts, which needs a display (without one it aborts). A command line that may hold the
  // toolkit's own options is read after it has taken them out.
  {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    ui::DownloaderOptions early;
    std::string error;
    const bool parsed = ui::ParseDownloaderOptions(arguments, early, error);
    const bool toolkitOptions =
        std::any_of(arguments.begin(), arguments.end(),
                    [](const std::string& argument) { return ui::MayBeToolkitOption(argument); });
    if ((parsed && (early.help || early.version)) || (!parsed && !toolkitOptions)) {
      return ui::ReadDownloaderCommandLine(arguments, early).value_or(0);
    }
  }
  std::unique_ptr<kit::WindowKit> kit =
      qt::OpenQtWindowKit(argc, argv, ui::DownloaderResources(), "Downloader");
  if (const std::string missing = qt::MissingChineseFontText(); !missing.empty()) {
    std::fprintf(stderr, "Downloader: %s\n", missing.c_str());
  }

  // The toolkit has taken out the arguments that were its own.
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  ui::DownloaderOptions options;
  if (const std::optional<int> status = ui::ReadDownloaderCommandLine(arguments, options)) {
    return *status;
  }

  // A session that ends during a download is told no, as the close box is.
  qt::CloseWindowOnTerminationRequests();
  std::unique_ptr<platform::Volumes> volumes = platform::OpenSystemVolumes();
  std::unique_ptr<platform::VolumeNoticeSource> notices = platform::OpenVolumeNoticeSource();
  const auto warn = [](const std::string& text) {
    std::fprintf(stderr, "Downloader: %s\n", text.c_str());
  };
  const std::vector<std::string> imageFolders =
      ImageFolders(options.folder, platform::ProgramFolder(), platform::ReadDataFolderVariables());
  if (options.station) {
    // Every run of the station is recorded in the history, as the window's are.
    return ui::RunStationWindow(
        *kit, options, std::move(volumes), std::move(notices), devices::OpenDeviceOrTellInUse,
        imageFolders,
        history::RecordRuns(ui::RecordContextOf(options, "Downloader station"), "", warn));
  }
  // Every run is recorded in the history ($KMA_HISTORY or the user's file), when it can be.
  return ui::RunDownloader(
      *kit, options, std::move(volumes), std::move(notices), devices::OpenDevice, imageFolders,
      history::RecordRuns(ui::RecordContextOf(options, "Downloader"), "", warn));
}
