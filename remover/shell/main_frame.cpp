#include "remover/shell/main_frame.h"

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "platform/win32/utf16_text.h"
#include "platform/win32/win32_device_list.h"
#include "platform/win32/win32_profile_reader.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_windows_directory.h"
#include "remover/remove_ini.h"
#include "remover/remover_job.h"
#include "remover/shell/resource.h"

namespace kma::remover {
namespace {

// The status bar's panes: messages, then the Caps Lock, Num Lock and Scroll Lock indicators.
constexpr UINT INDICATORS[] = {ID_SEPARATOR, ID_INDICATOR_CAPS, ID_INDICATOR_NUM,
                               ID_INDICATOR_SCRL};

// The exit code of every run in which the frame was created.
constexpr int EXIT_DONE = 0;

}  // namespace

int CMainFrame::OnCreate(LPCREATESTRUCTW createStruct) {
  if (CFrameWnd::OnCreate(createStruct) == -1) {
    return -1;
  }
  if (!toolBar_.CreateEx(*this, TBSTYLE_FLAT,
                         WS_CHILD | WS_VISIBLE | BAR_ALIGN_TOP | BAR_GRIPPER | BAR_TOOLTIPS |
                             BAR_FLYBY | BAR_SIZE_DYNAMIC) ||
      !toolBar_.LoadToolBar(IDR_MAINFRAME)) {
    return -1;
  }
  if (!statusBar_.Create(*this) ||
      !statusBar_.SetIndicators(INDICATORS, static_cast<int>(std::size(INDICATORS)))) {
    return -1;
  }
  toolBar_.EnableDocking(BAR_ALIGN_ANY);
  EnableDocking(BAR_ALIGN_ANY);
  DockControlBar(toolBar_);

  RunUninstall();
}

void CMainFrame::RunUninstall() {
  platform::win32::Win32WindowsDirectory windowsDirectory;
  platform::win32::Win32ProfileReader profile;
  platform::win32::Win32DeviceManager devices;
  platform::win32::Win32MachineRegistry registry;
  RemoverSystem system{
      windowsDirectory,
      profile,
      devices,
      registry,
      [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); },
      [](std::string_view text) {
        MessageBoxW(nullptr, platform::win32::Widen(text).c_str(), L"", MB_OK);
      }};

  if (RunRemoverJob(system) == JobOutcome::RemoveIniMissing) {
    // Owned by this frame, which is not visible yet.
    MessageBoxW(GetSafeHwnd(), platform::win32::Widen(REMOVE_INI_MISSING_TEXT).c_str(), L"",
                MB_ICONINFORMATION | MB_OK);
  }
  // The run-time's normal exit: standard output is flushed, exit handlers and static
  // destructors run; the window and the message loop are simply left behind.
  std::exit(EXIT_DONE);
}

}  // namespace kma::remover
