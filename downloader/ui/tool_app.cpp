#include "downloader/ui/tool_app.h"

namespace kma::ui {

CToolApp::CToolApp(kit::WindowKit& kit, ToolEnvironment environment)
    : kit_(kit), environment_(std::move(environment)) {}

bool CToolApp::InitInstance() {
  std::string error;
  if (platform::ClaimSingleInstance(kInstanceName, singleInstance, error) !=
      platform::InstanceClaim::Acquired) {
    singleInstance.reset();
    return false;
  }
  CToolDlg dialog(kit_, environment_);
  dialog.DoModal();
  return false;
}

}  // namespace kma::ui
