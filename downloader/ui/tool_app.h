#pragma once
// The Downloader's application object: one copy at a time, then the main window, modally; the
// program ends when the window closes.

#include <memory>

#include "downloader/ui/tool_dlg.h"
#include "platform/single_instance.h"
#include "platform/window_kit.h"

namespace kma::ui {

// The mark of a running Downloader; the text that ends the window's caption.
inline constexpr char kInstanceName[] = "ORB Client V2.01";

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

}  // namespace kma::ui
