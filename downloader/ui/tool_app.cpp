#include "downloader/ui/tool_app.h"

#include <cstdio>

#include "downloader/ui/simulated_drive.h"

namespace kma::ui {

CToolApp::CToolApp(kit::WindowKit& kit, ToolEnvironment environment)
    : kit_(kit), environment_(std::move(environment)) {}

bool ClaimDownloaderMark(std::unique_ptr<platform::InstanceMark>& mark) {
  std::string error;
  const platform::InstanceClaim claim = platform::ClaimSingleInstance(kInstanceName, mark, error);
  if (claim == platform::InstanceClaim::AlreadyRunning) {
    // No window and no box: the copy that runs is the one to use.
    mark.reset();
    return false;
  }
  if (claim == platform::InstanceClaim::Failed) {
    // A mark that cannot be made safely must not keep the user from working: the window opens,
    // and whoever started the program from a terminal learns what is missing.
    std::fprintf(stderr, "Downloader: %s; a second copy will not be noticed\n", error.c_str());
    mark.reset();
  }
  return true;
}

bool CToolApp::InitInstance() {
  if (!ClaimDownloaderMark(singleInstance)) return false;
  CToolDlg dialog(kit_, environment_);
  dialog.DoModal();
  return false;
}

int RunDownloader(kit::WindowKit& kit, const DownloaderOptions& options,
                  std::unique_ptr<platform::Volumes> volumes,
                  std::unique_ptr<platform::VolumeNoticeSource> notices, DeviceOpener openDevice,
                  std::vector<std::string> imageFolders, RunListenerMaker listenToRun) {
  if (options.simulate) {
    auto drive =
        std::make_shared<SimulatedDrive>(*options.simulate, FreeLetterForSimulation(*volumes));
    volumes = WithSimulatedDrive(std::move(volumes), drive);
    notices = WithSimulatedDriveNotices(std::move(notices), drive);
  }

  ToolEnvironment environment;
  environment.volumes = volumes.get();
  environment.notices = notices.get();
  environment.openDevice = std::move(openDevice);
  environment.imageFolders = std::move(imageFolders);
  environment.listenToRun = std::move(listenToRun);
  CToolApp app(kit, environment);
  app.InitInstance();
  return 0;
}

}  // namespace kma::ui
