#pragma once
// The Remover's application object. Its start creates the document and the main frame, whose
// creation handler does the whole uninstall step and ends the process.

#include "remover/shell/sdi_kit.h"

namespace kma::remover {

class CRemoverApp final : public CWinApp {
 public:
  BOOL InitInstance() override;
  BOOL OnCmdMsg(UINT id) override;

  void OnAppAbout();
};

}  // namespace kma::remover
