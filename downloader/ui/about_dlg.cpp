/*
 * Ties the about box to its dialog resource, adding no behaviour.
 */
#include "downloader/ui/about_dlg.h"

#include "downloader/ui/resource_ids.h"

namespace kma::ui {

CAboutDlg::CAboutDlg(kit::WindowKit& kit, kit::DialogBase* parent)
    : kit::DialogBase(kit, IDD_ABOUTBOX, parent) {}

}  // namespace kma::ui
