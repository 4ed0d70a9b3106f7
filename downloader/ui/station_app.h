#pragma once
// The station window program on any window kit: the image files found and judged, the players
// (the system's disks, or with --simulate simulated players alone), the station window until it
// closes.

#include <memory>
#include <string>
#include <vector>

#include "downloader/ui/downloader_options.h"
#include "platform/volumes.h"
#include "platform/window_kit.h"
#include "station/station.h"

namespace kma::ui {

// Takes the Downloader's single-instance mark first: with another Downloader running, in either
// mode, returns 0 at once without a window. Otherwise returns the exit status: 0 when every run
// ended done, 1 otherwise or when the station could not start (the window says why).
int RunStationWindow(kit::WindowKit& kit, const DownloaderOptions& options,
                     std::unique_ptr<platform::Volumes> volumes,
                     std::unique_ptr<platform::VolumeNoticeSource> notices,
                     station::DeviceOpener openDevice, const std::vector<std::string>& imageFolders,
                     RunListenerMaker listenToRun);

}  // namespace kma::ui
