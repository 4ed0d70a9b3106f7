#pragma once
// The Downloader's application object: one copy at a time, then the main window, modally; the
// program ends when the window closes.

#include <memory>

#include "downloader/ui/downloader_options.h"
#include "downloader/ui/tool_dlg.h"
#include "platform/single_instance.h"
#include "platform/window_kit.h"

namespace kma::ui {

// The mark of a running Downloader; the text that ends the window's caption.
inline constexpr char kInstanceName[] = "ORB Client V2.01";

// Takes the mark of a running Downloader into `mark`, in either mode (the window or the station
// window): one Downloader at a time. False when another copy holds it: this one must end at once,
// without a window and without a box. A mark that cannot be made safely (something planted where
// it belongs) lets this copy run without it, with a line on standard error.
bool ClaimDownloaderMark(std::unique_ptr<platform::InstanceMark>& mark);

class CToolApp {
 public:
  CToolApp(kit::WindowKit& kit, ToolEnvironment environment);

  // Takes the mark and runs the main window until it closes. A second copy, or one that cannot
  // make the mark, ends at once without a word. Always false: there is nothing to run after
  // the window.
  bool InitInstance();

  // Held from the start of the window until the process ends; the system drops it with the
  // process.
  std::unique_ptr<platform::InstanceMark> singleInstance;

 private:
  kit::WindowKit& kit_;
  ToolEnvironment environment_;
};

// The Downloader program on any window kit: the system's drives and their notices (`notices`
// may be null where the window hears of them itself), with --simulate a simulated player on a
// drive letter of its own, then the application object. `listenToRun` makes a listener for
// every run (see ToolEnvironment). Returns the exit status.
int RunDownloader(kit::WindowKit& kit, const DownloaderOptions& options,
                  std::unique_ptr<platform::Volumes> volumes,
                  std::unique_ptr<platform::VolumeNoticeSource> notices, DeviceOpener openDevice,
                  std::vector<std::string> imageFolders, RunListenerMaker listenToRun = {});

}  // namespace kma::ui
