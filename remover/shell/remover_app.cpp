#include "remover/shell/remover_app.h"

#include <iterator>

#include "remover/shell/about_dlg.h"
#include "remover/shell/main_frame.h"
#include "remover/shell/remover_doc.h"
#include "remover/shell/remover_view.h"
#include "remover/shell/resource.h"

namespace kma::remover {
namespace {

// The application's commands and their handlers.
struct Command {
  UINT id;
  void (CRemoverApp::*handler)();
};

constexpr Command COMMANDS[] = {
    {ID_APP_ABOUT, &CRemoverApp::OnAppAbout},
    {ID_FILE_NEW, &CRemoverApp::OnFileNew},
    {ID_FILE_OPEN, &CRemoverApp::OnFileOpen},
    {ID_FILE_PRINT_SETUP, &CRemoverApp::OnFilePrintSetup},
};

constexpr wchar_t SETTINGS_COMPANY[] = L"Local AppWizard-Generated Applications";
constexpr UINT RECENT_FILE_COUNT = 4;

}  // namespace

// The one application object, made by static initialisation; its title is IDS_APP_TITLE.
CRemoverApp theApp;

BOOL CRemoverApp::InitInstance() {
  // No window of this program hosts ActiveX controls, so only the controls' look is set up.
  Enable3dControls();

  SetRegistryKey(SETTINGS_COMPANY);
  LoadStdProfileSettings(RECENT_FILE_COUNT);

  AddDocTemplate(std::make_unique<CSingleDocTemplate>(
      IDR_MAINFRAME, [] { return std::make_unique<CRemoverDoc>(); },
      [] { return std::make_unique<CMainFrame>(); },
      [] { return std::make_unique<CRemoverView>(); }));

  // With no arguments this makes the document and the main frame, whose creation runs the
  // uninstall step and ends the process.
  CCommandLineInfo commandLine;
  ParseCommandLine(commandLine);
  if (!ProcessShellCommand(commandLine)) {
    return FALSE;
  }

  MainWindow()->ShowWindow(SW_SHOW);
  MainWindow()->UpdateWindow();
  return TRUE;
}

BOOL CRemoverApp::OnCmdMsg(UINT id) {
  for (const Command& command : COMMANDS) {
    if (command.id == id) {
      (this->*command.handler)();
      return TRUE;
    }
  }
  return CWinApp::OnCmdMsg(id);
}

void CRemoverApp::OnAppAbout() {
  CAboutDlg aboutDlg;
  aboutDlg.DoModal();
}

}  // namespace kma::remover
