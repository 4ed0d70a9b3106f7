#pragma once
// The about box: the program's icon, name and version; its OK button ends it.

#include "platform/window_kit.h"

namespace kma::ui {

class CAboutDlg : public kit::DialogBase {
 public:
  explicit CAboutDlg(kit::WindowKit& kit, kit::DialogBase* parent = nullptr);
};

}  // namespace kma::ui
