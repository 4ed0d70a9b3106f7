#include "downloader/ui/tool_dlg.h"

#include <cstdio>

#include "downloader/ui/about_dlg.h"
#include "downloader/ui/resource_ids.h"

namespace kma::ui {

CToolDlg::CToolDlg(kit::WindowKit& kit, const ToolEnvironment& environment, kit::DialogBase* parent)
    : kit::DialogBase(kit, IDD_TOOL_DIALOG, parent), environment_(environment) {
  appIcon = kit.LoadIcon(IDR_MAINFRAME);
  backgroundBrush = kit::Brush{kBackgroundColour};
  for (DriveSlot& slot : driveSlots) slot.mark = 0;
  // The window's bar rests full for a moment before a run's end text.
  for (DownloadJob& job : jobs) job.endPauseMilliseconds = kWindowEndPauseMilliseconds;
}

CToolDlg::~CToolDlg() = default;

void CToolDlg::DoDataExchange() {
  BindControl(IDC_START, startButton);
  BindControl(IDC_STATUS, statusText);
  BindControl(IDC_PROGRESS, progressBar);
  BindControl(IDC_DEVICE_GROUP, deviceGroup);
}

bool CToolDlg::OnInitDialog() {
  kit::DialogBase::OnInitDialog();
  if (kit::Menu* menu = Window()->SystemMenu()) {
    const std::string about = Kit().LoadString(IDS_ABOUTBOX);
    if (!about.empty()) {
      menu->AppendSeparator();
      menu->AppendItem(IDM_ABOUTBOX, about);
    }
  }
  Window()->SetIcon(appIcon, true);
  Window()->SetIcon(appIcon, false);
  Kit().ApplySkin();
  BindPlayerControls();
  // Notices first: a drive that comes or goes during the scan is then not missed. Its notice
  // is handled after the scan, and a second arrival of the same player changes nothing.
  StartNotices();
  scanFrom = FindScanStart();
  ScanForPlayer();
  return true;
}

bool CToolDlg::OnCommand(int id) {
  if (id == IDC_START) {
    OnStart();
    return true;
  }
  return kit::DialogBase::OnCommand(id);
}

void CToolDlg::OnOK() {
  if (DownloadRunning()) {
    ShowMessage(Kit().LoadString(IDS_CLOSE_WHILE_RUNNING));
    return;
  }
  kit::DialogBase::OnOK();
}

void CToolDlg::OnCancel() {
  if (DownloadRunning()) {
    ShowMessage(Kit().LoadString(IDS_CLOSE_WHILE_RUNNING));
    return;
  }
  kit::DialogBase::OnCancel();
}

void CToolDlg::OnSysCommand(std::uint32_t command) {
  if ((command & kit::kSysCommandMask) == IDM_ABOUTBOX) {
    CAboutDlg about(Kit(), this);
    about.DoModal();
  } else {
    kit::DialogBase::OnSysCommand(command);
  }
}

void CToolDlg::OnPaint(kit::PaintContext& paint) {
  if (Window() && Window()->IsMinimized()) {
    paint.EraseIconBackground();
    const int iconWidth = Kit().SystemIconSize();
    const int iconHeight = Kit().SystemIconSize();
    const kit::Rect client = paint.ClientRect();
    const int x = (client.Width() - iconWidth + 1) / 2;
    const int y = (client.Height() - iconHeight + 1) / 2;
    paint.DrawIcon(x, y, appIcon);
  } else {
    paint.PaintDefault();
    paint.FillRect(paint.ClientRect(), backgroundBrush.colour);
  }
}

const kit::Brush* CToolDlg::OnCtlColor(kit::CtlColorKind kind, kit::Control* control,
                                       kit::TextBackground& background) {
  const kit::Brush* kitBrush = kit::DialogBase::OnCtlColor(kind, control, background);
  switch (kind) {
    case kit::CtlColorKind::Dialog:
      return &backgroundBrush;
    case kit::CtlColorKind::Static:
      background = kit::TextBackground::Transparent;
      return &backgroundBrush;
    default:
      return kitBrush;
  }
}

std::string CToolDlg::OnQueryEndSession() {
  // Ending the session now would cut the download short, as closing the window would.
  return DownloadRunning() ? Kit().LoadString(IDS_CLOSE_WHILE_RUNNING) : std::string();
}

void CToolDlg::OnDestroy() {
  // No notice may reach the window once it has gone.
  if (environment_.notices) environment_.notices->Stop();
}

void CToolDlg::BindPlayerControls() {
  statusControls[0] = &statusText;
  progressControls[0] = &progressBar;
  groupControls[0] = &deviceGroup;
}

bool CToolDlg::DownloadRunning() const {
  // A run whose end has been told no longer holds the window: its thread only leaves, and the
  // window's end waits for it.
  for (const WorkerThread& worker : workers) {
    if (worker.RunGoesOn()) return true;
  }
  return false;
}

void CToolDlg::ShowMessage(const std::string& text) {
  if (Window()) Window()->Link()->MessageBox(text);
}

void CToolDlg::StartNotices() {
  if (!environment_.notices) return;
  // The notices come on the source's thread; the window thread handles them in turn.
  std::shared_ptr<kit::WindowLink> link = Window()->Link();
  auto deliver = [this, link](const platform::VolumeNotice& notice) {
    link->Post([this, notice] {
      const kit::DeviceBroadcastVolume record = kit::VolumeBroadcast(notice.unitMask);
      OnDeviceChange(kit::DeviceEventOf(notice.event), &record);
    });
  };
  std::string error;
  if (!environment_.notices->Start(deliver, error)) {
    // The window still finds a player that is there when it opens.
    std::fprintf(stderr, "Downloader: no volume notices: %s\n", error.c_str());
  }
}

}  // namespace kma::ui
