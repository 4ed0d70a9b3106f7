/*
 * Ties the about box to its dialog template for DoModal.
 */
#include "remover/shell/about_dlg.h"

#include "remover/shell/resource.h"

namespace kma::remover {

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

}  // namespace kma::remover
