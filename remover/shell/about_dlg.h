#pragma once
// The about box (dialog template IDD_ABOUTBOX), opened by the About command.

#include "remover/shell/sdi_kit.h"

namespace kma::remover {

class CAboutDlg final : public CDialog {
 public:
  CAboutDlg();
};

}  // namespace kma::remover
