#pragma once
// The Remover's main frame. Its creation handler runs the uninstall step and ends the process
// with exit code 0, so the frame is never shown.

#include "remover/shell/sdi_kit.h"

namespace kma::remover {

class CMainFrame final : public CFrameWnd {
 protected:
  // -1 when the frame, the toolbar or the status bar cannot be created; otherwise it does not
  // return.
  int OnCreate(LPCREATESTRUCTW createStruct) override;

 private:
  [[noreturn]] void RunUninstall();

  CToolBar toolBar_;
  CStatusBar statusBar_;
};

}  // namespace kma::remover
