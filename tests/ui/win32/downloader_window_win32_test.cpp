// The Downloader's window on the Win32 window kit, under wine: a simulated player arriving by
// WM_DEVICECHANGE, a whole run with its reports as window messages in order, a removal during
// a run, the window as built from its template, and Downloader.exe itself: a whole run, a second
// copy that ends at once and a third that runs once the first has ended.

// First: it includes the system's headers in the order the kit needs.
#include "platform/win32/win32_window_kit.h"
// After windows.h.
#include <commctrl.h>
#include <dbt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "downloader/ui/downloader_resources.h"
#include "downloader/ui/drive_slots.h"
#include "downloader/ui/resource_ids.h"
#include "downloader/ui/simulated_drive.h"
#include "downloader/ui/tool_dlg.h"
#include "platform/win32/utf16_text.h"
#include "tests/ui/device_opener.h"
#include "tests/ui/fake_volumes.h"
#include "tests/ui/run_reports.h"
#include "tests/ui/win32/window_search.h"

namespace {

using namespace kma;
using namespace std::chrono_literals;
using platform::win32::Narrow;
using platform::win32::Widen;
using test::TextOf;
using test::VisibleWindowOf;
using test::WaitUntil;

const std::string kConnected = "状态：已连接";
const std::string kNotConnected = "状态：未连接";
const std::string kCompleted = "状态：已完成";
const std::string kCaption = "KMA2700 系统工具ORB Client V2.01";
const std::string kAboutCaption = "关于 Downloader";

// A path of this machine as wine's programs name it (its root is drive Z:).
std::string WinePath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}

std::string ClassOf(HWND window) {
  wchar_t name[64] = {};
  const int length = GetClassNameW(window, name, 64);
  return Narrow(std::wstring_view(name, static_cast<std::size_t>(std::max(length, 0))));
}

// What the window's controls were told, in order, as the window messages reached them: the
// status line's texts, the progress bar's positions, and the Start button's enabled state.
class ReportLog {
 public:
  void Add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    added_.notify_all();
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }
  std::vector<std::string> Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  std::vector<std::string> StartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& entry : Entries()) {
      if (entry.rfind(prefix, 0) == 0) found.push_back(entry.substr(prefix.size()));
    }
    return found;
  }
  // Waits until `entry` has been seen; false after `limit`.
  bool WaitFor(const std::string& entry, std::chrono::milliseconds limit = 60s) {
    std::unique_lock lock(mutex_);
    return added_.wait_for(lock, limit, [&] {
      return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable added_;
  std::vector<std::string> entries_;
};

ReportLog reports;
std::map<HWND, WNDPROC> innerProcedures;  // window thread

LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (GetDlgCtrlID(window)) {
    case ui::IDC_STATUS:
      if (message == WM_SETTEXT) {
        reports.Add("status " + Narrow(reinterpret_cast<const wchar_t*>(lParam)));
      }
      break;
    case ui::IDC_PROGRESS:
      if (message == PBM_SETPOS) reports.Add("position " + std::to_string(wParam));
      break;
    case ui::IDC_START:
      if (message == WM_ENABLE) reports.Add(wParam ? "start on" : "start off");
      break;
    default:
      break;
  }
  return CallWindowProcW(innerProcedures.at(window), window, message, wParam, lParam);
}

// The main window, its three reporting controls watched from the end of its start on.
class WatchedToolDlg final : public ui::CToolDlg {
 public:
  using ui::CToolDlg::CToolDlg;

  bool OnInitDialog() override {
    const bool focus = ui::CToolDlg::OnInitDialog();
    const HWND window = platform::win32::WindowHandleOf(Window());
    for (int id : {ui::IDC_STATUS, ui::IDC_PROGRESS, ui::IDC_START}) {
      const HWND control = GetDlgItem(window, id);
      innerProcedures[control] = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
          control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&RecordingProcedure)));
    }
    shown.set_value(window);
    return focus;
  }

  std::promise<HWND> shown;
};

// A system without drives but for a simulated player on a letter of its own, pulled out at
// first; nothing tells the window of volumes but the messages the test sends it.
struct SimulatedSystem {
  SimulatedSystem() {
    auto system = std::make_unique<test::FakeVolumes>();
    drive =
        std::make_shared<ui::SimulatedDrive>("sim:chip=0x76", ui::FreeLetterForSimulation(*system));
    drive->Unplug();
    volumes = ui::WithSimulatedDrive(std::move(system), drive);
  }
  ui::ToolEnvironment Environment() {
    ui::ToolEnvironment environment;
    environment.volumes = volumes.get();
    environment.openDevice = openings.Opener();
    environment.imageFolders = {WinePath(KMA_SAMPLE_FOLDER)};
    return environment;
  }

  std::shared_ptr<ui::SimulatedDrive> drive;
  std::unique_ptr<platform::Volumes> volumes;
  test::DeviceOpenings openings;
};

LRESULT SendVolumeEvent(HWND window, WPARAM event, char letter) {
  DEV_BROADCAST_VOLUME record{};
  record.dbcv_size = sizeof record;
  record.dbcv_devicetype = DBT_DEVTYP_VOLUME;
  record.dbcv_unitmask = platform::UnitMaskOf(letter);
  return SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&record));
}

class Win32WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reports.Clear();
    kit_ = platform::win32::OpenWin32WindowKit(ui::DownloaderResources(), "Downloader",
                                               {.deliverDeviceChanges = true});
    dialog_ = std::make_unique<WatchedToolDlg>(*kit_, system_.Environment());
  }

  // Runs the window on a thread of its own, as the program's window thread.
  HWND Open() {
    std::future<HWND> shown = dialog_->shown.get_future();
    thread_ = std::thread([this] {
      dialog_->DoModal();
      ended_.set_value();
    });
    if (shown.wait_for(20s) != std::future_status::ready) return nullptr;
    window_ = shown.get();
    start_ = GetDlgItem(window_, ui::IDC_START);
    status_ = GetDlgItem(window_, ui::IDC_STATUS);
    progress_ = GetDlgItem(window_, ui::IDC_PROGRESS);
    return window_;
  }

  // Ends the window as the close box does; false when it does not end in time.
  bool Close() {
    if (!thread_.joinable()) return true;
    if (system_.openings.gate) system_.openings.gate->OpenGate();
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (ended_.get_future().wait_for(20s) != std::future_status::ready) return false;
    thread_.join();
    return true;
  }

  void TearDown() override {
    if (!Close()) {
      std::fprintf(stderr, "the window did not end\n");
      std::_Exit(1);
    }
  }

  void Arrive() {
    system_.drive->Plug();
    SendVolumeEvent(window_, DBT_DEVICEARRIVAL, system_.drive->Letter());
  }

  SimulatedSystem system_;
  std::unique_ptr<kit::WindowKit> kit_;
  std::unique_ptr<WatchedToolDlg> dialog_;
  std::thread thread_;
  std::promise<void> ended_;
  HWND window_ = nullptr, start_ = nullptr, status_ = nullptr, progress_ = nullptr;
};

TEST_F(Win32WindowTest, APlayerArrivingByDeviceChangeDownloadsWithItsReportsInOrder) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(TextOf(status_), kNotConnected);
  EXPECT_FALSE(IsWindowEnabled(start_));

  Arrive();
  EXPECT_EQ(TextOf(status_), kConnected);
  EXPECT_TRUE(IsWindowEnabled(start_));
  EXPECT_TRUE(IsWindowEnabled(status_));
  EXPECT_TRUE(IsWindowEnabled(progress_));
  EXPECT_EQ(SendMessageW(progress_, PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_EQ(ui::driveSlots[0].letter, system_.drive->Letter());

  reports.Clear();
  SendMessageW(start_, BM_CLICK, 0, 0);
  ASSERT_TRUE(reports.WaitFor("start on"));
  EXPECT_EQ(reports.StartingWith("status "), test::RunStatusTexts());
  EXPECT_EQ(TextOf(status_), kCompleted);
  EXPECT_TRUE(IsWindowEnabled(start_));

  // The bar climbs to 100, the end text follows, then the bar drops to 0 and Start comes back.
  // The job's counter may run past the bar's maximum, where the bar stays.
  std::vector<int> positions;
  for (const std::string& position : reports.StartingWith("position ")) {
    positions.push_back(std::min(std::stoi(position), 100));
  }
  ASSERT_GT(positions.size(), 3u);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end() - 1))
      << ::testing::PrintToString(positions);
  EXPECT_EQ(positions.end()[-2], 100);
  const std::vector<std::string> entries = reports.Entries();
  const std::vector<std::string> ending = {"start off", "position 100", "status " + kCompleted,
                                           "position 0", "start on"};
  EXPECT_EQ(entries.front(), "start off");
  EXPECT_TRUE(std::equal(ending.begin() + 1, ending.end(), entries.end() - 4));
  EXPECT_EQ(system_.openings.names, std::vector<std::string>{"sim:chip=0x76"});
}

TEST_F(Win32WindowTest, ThePlayerLeavingDuringARunResetsTheWindow) {
  system_.openings.gated = true;
  ASSERT_TRUE(Open());
  Arrive();
  SendMessageW(start_, BM_CLICK, 0, 0);
  ASSERT_TRUE(system_.openings.gate);
  ASSERT_TRUE(system_.openings.gate->WaitUntilHeld());

  // A log-off or shutdown now is held up: it would leave the flash half written.
  EXPECT_EQ(SendMessageW(window_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), FALSE);

  system_.drive->Unplug();
  SendVolumeEvent(window_, DBT_DEVICEREMOVECOMPLETE, system_.drive->Letter());
  EXPECT_EQ(TextOf(status_), kNotConnected);
  EXPECT_FALSE(IsWindowEnabled(start_));
  EXPECT_FALSE(IsWindowEnabled(status_));
  EXPECT_FALSE(IsWindowEnabled(progress_));
  EXPECT_EQ(SendMessageW(progress_, PBM_GETPOS, 0, 0), 0);

  // The run goes on without being told, and enables Start at its end.
  reports.Clear();
  system_.openings.gate->OpenGate();
  ASSERT_TRUE(reports.WaitFor("start on"));
  EXPECT_EQ(TextOf(status_), kCompleted);
  EXPECT_FALSE(IsWindowEnabled(status_));
  // No player: the press disables Start and starts nothing.
  SendMessageW(start_, BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(start_));
  EXPECT_EQ(system_.openings.names.size(), 1u);
  // The run is over: the session may end.
  ASSERT_TRUE(WaitUntil([&] { return !dialog_->DownloadRunning(); }));
  EXPECT_EQ(SendMessageW(window_, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF), TRUE);
}

TEST_F(Win32WindowTest, TheWindowIsBuiltFromItsTemplate) {
  ASSERT_TRUE(Open());
  EXPECT_EQ(TextOf(window_), kCaption);
  EXPECT_TRUE(GetWindowLongW(window_, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  EXPECT_TRUE(GetWindowLongW(window_, GWL_STYLE) & WS_MINIMIZEBOX);

  struct Expected {
    int id;
    const char* className;
    const char* text;
    LONG styleBits;
    LONG exStyleBits;
    bool enabled;
  };
  const Expected controls[] = {
      {ui::IDC_START, "Button", "开始下载", BS_PUSHBUTTON | WS_TABSTOP, 0, false},
      // The progress bar turns the border into a frame of its own, whose style varies.
      {ui::IDC_PROGRESS, "msctls_progress32", "", 0, 0, false},
      {ui::IDC_STATUS, "Static", "状态：未连接", SS_LEFT, 0, false},
      {ui::IDC_DEVICE_GROUP, "Button", "设备", BS_GROUPBOX | BS_CENTER, 0, true},
  };
  HWND child = GetWindow(window_, GW_CHILD);
  for (const Expected& control : controls) {
    SCOPED_TRACE(control.id);
    // In template order: the group box, last, lies beneath the others.
    ASSERT_TRUE(child);
    EXPECT_EQ(GetDlgCtrlID(child), control.id);
    EXPECT_EQ(ClassOf(child), control.className);
    EXPECT_EQ(TextOf(child), control.text);
    EXPECT_EQ(GetWindowLongW(child, GWL_STYLE) & control.styleBits, control.styleBits);
    EXPECT_EQ(GetWindowLongW(child, GWL_EXSTYLE) & control.exStyleBits, control.exStyleBits);
    EXPECT_EQ(IsWindowEnabled(child) != FALSE, control.enabled);
    child = GetWindow(child, GW_HWNDNEXT);
  }
  RECT client{};
  GetClientRect(window_, &client);
  const double ratio = double(client.right) / client.bottom;
  EXPECT_GT(ratio, 1.8);
  EXPECT_LT(ratio, 2.3);

  // Icon 128 for the frame and the drag cursor.
  const auto bigIcon = SendMessageW(window_, WM_GETICON, ICON_BIG, 0);
  EXPECT_NE(bigIcon, 0);
  EXPECT_EQ(SendMessageW(window_, WM_QUERYDRAGICON, 0, 0), bigIcon);
  EXPECT_NE(SendMessageW(window_, WM_GETICON, ICON_SMALL, 0), 0);

  // The status line and the dialog on the light grey brush, text without a background.
  const HDC dc = CreateCompatibleDC(nullptr);
  for (UINT message : {WM_CTLCOLORSTATIC, WM_CTLCOLORDLG}) {
    SetBkMode(dc, OPAQUE);
    const auto brush = reinterpret_cast<HBRUSH>(
        SendMessageW(window_, message, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(message == WM_CTLCOLORSTATIC ? status_ : window_)));
    LOGBRUSH colour{};
    ASSERT_EQ(GetObjectW(brush, sizeof colour, &colour), static_cast<int>(sizeof colour));
    EXPECT_EQ(colour.lbColor, RGB(240, 240, 240));
    if (message == WM_CTLCOLORSTATIC) {
      EXPECT_EQ(GetBkMode(dc), TRANSPARENT);
    }
  }
  DeleteDC(dc);

  // The window menu's About item; any command that differs from it in the low four bits, or
  // above bit 15, opens the about box.
  const HMENU menu = GetSystemMenu(window_, FALSE);
  wchar_t item[64] = {};
  ASSERT_GT(GetMenuStringW(menu, ui::IDM_ABOUTBOX, item, 64, MF_BYCOMMAND), 0);
  EXPECT_EQ(Narrow(item), "关于 Downloader(&A)...");
  for (WPARAM command : {WPARAM{16}, WPARAM{31}, WPARAM{0x10013}}) {
    SCOPED_TRACE(command);
    PostMessageW(window_, WM_SYSCOMMAND, command, 0);
    HWND about = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
      // Shown: its controls are made.
      about = FindWindowW(nullptr, Widen(kAboutCaption).c_str());
      return about != nullptr && IsWindowVisible(about);
    }));
    EXPECT_EQ(GetWindow(about, GW_OWNER), window_);
    HWND text = FindWindowExW(about, nullptr, L"Static", L"Downloader 2.01 版");
    ASSERT_TRUE(text);
    EXPECT_TRUE(GetWindowLongW(text, GWL_STYLE) & SS_NOPREFIX);
    SendMessageW(about, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(about); }));
  }

  // Once the window has ended, the members that the worker reaches do nothing.
  ASSERT_TRUE(Close());
  EXPECT_FALSE(dialog_->statusText.WindowExists());
  dialog_->statusText.SetText("状态：失败！");
  EXPECT_EQ(dialog_->statusText.Text(), "");
  EXPECT_EQ(dialog_->progressBar.SetPos(50), 0);
}

// A message box as wide as its caption: the system would cut a caption wider than its box
// ("Do… der"). The caption here is longer than any the programs use, the text short.
TEST(Win32MessageBox, ShowsItsWholeCaption) {
  const std::string caption = "KMA2700 Downloader: a caption longer than its box";
  std::unique_ptr<kit::WindowKit> kit = platform::win32::OpenWin32WindowKit(
      ui::DownloaderResources(), caption, {.deliverDeviceChanges = false});
  SimulatedSystem system;
  WatchedToolDlg dialog(*kit, system.Environment());
  std::future<HWND> shown = dialog.shown.get_future();
  std::thread window([&] { dialog.DoModal(); });
  ASSERT_EQ(shown.wait_for(20s), std::future_status::ready);
  const HWND owner = shown.get();
  std::thread message([&] { dialog.Window()->Link()->MessageBox("OK"); });

  HWND box = nullptr;
  const bool found = WaitUntil([&] {
    box = FindWindowW(L"#32770", Widen(caption).c_str());
    return box != nullptr && IsWindowVisible(box);
  });
  if (found) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    const HDC screen = GetDC(nullptr);
    const HFONT font = CreateFontIndirectW(&metrics.lfCaptionFont);
    const HGDIOBJ old = SelectObject(screen, font);
    const std::wstring wide = Widen(caption);
    SIZE extent{};
    GetTextExtentPoint32W(screen, wide.c_str(), static_cast<int>(wide.size()), &extent);
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    RECT frame{};
    GetWindowRect(box, &frame);
    // The caption's text, its close button and the frame on either side fit in the box.
    EXPECT_GE(frame.right - frame.left,
              extent.cx + GetSystemMetrics(SM_CXSIZE) + 2 * GetSystemMetrics(SM_CXFRAME));
    // The OK button stays in the middle of the box that was widened.
    RECT client{}, ok{};
    GetClientRect(box, &client);
    GetWindowRect(GetDlgItem(box, IDOK), &ok);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&ok), 2);
    EXPECT_LE(std::abs((ok.left + ok.right) / 2 - client.right / 2), 2);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  if (!found) dialog.Window()->Link()->CloseMessageBoxes();
  message.join();
  PostMessageW(owner, WM_CLOSE, 0, 0);
  window.join();
  EXPECT_TRUE(found) << "no message box";
}

// Downloader.exe as the operator starts it.
class DownloaderProgram {
 public:
  explicit DownloaderProgram(const std::string& arguments) {
    std::wstring command = L"\"" + Widen(WinePath(KMA_DOWNLOADER)) + L"\" " + Widen(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process_) != FALSE;
    if (started_) CloseHandle(process_.hThread);
  }
  ~DownloaderProgram() {
    if (!started_) return;
    if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.hProcess, 1);
    }
    CloseHandle(process_.hProcess);
  }

  bool Started() const { return started_; }
  bool Running() const { return WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  // The exit code once it has ended within `limit`; -1 otherwise.
  long EndsWithin(std::chrono::milliseconds limit) const {
    if (WaitForSingleObject(process_.hProcess, static_cast<DWORD>(limit.count())) !=
        WAIT_OBJECT_0) {
      return -1;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.hProcess, &code);
    return static_cast<long>(code);
  }
  // Its main window, once shown; null when it is not shown within `limit`.
  HWND MainWindow(std::chrono::milliseconds limit = 30s) const {
    HWND found = nullptr;
    WaitUntil(
        [&] {
          found = VisibleWindowOf(process_.dwProcessId, kCaption);
          return found != nullptr || !Running();
        },
        limit);
    return found;
  }

 private:
  bool started_ = false;
  PROCESS_INFORMATION process_{};
};

TEST(DownloaderExe, RunsAloneAndDownloadsFromTheSimulatedPlayer) {
  DownloaderProgram first("--simulate");
  ASSERT_TRUE(first.Started());
  const HWND window = first.MainWindow();
  ASSERT_TRUE(window);
  const HWND start = GetDlgItem(window, ui::IDC_START);
  const HWND status = GetDlgItem(window, ui::IDC_STATUS);
  EXPECT_EQ(TextOf(status), kConnected);

  // A second copy ends at once, without a window, and leaves the first as it was.
  DownloaderProgram second("--simulate");
  ASSERT_TRUE(second.Started());
  EXPECT_EQ(second.EndsWithin(20s), 0);
  EXPECT_TRUE(first.Running());
  EXPECT_EQ(TextOf(status), kConnected);

  // A whole run, with the sample files beside the program.
  ASSERT_TRUE(IsWindowEnabled(start));
  SendMessageW(start, BM_CLICK, 0, 0);
  EXPECT_TRUE(
      WaitUntil([&] { return TextOf(status) == kCompleted && IsWindowEnabled(start); }, 60s))
      << TextOf(status);

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.EndsWithin(20s), 0);

  // Once the first has ended, the next copy runs normally.
  DownloaderProgram third("--simulate");
  ASSERT_TRUE(third.Started());
  const HWND thirdWindow = third.MainWindow();
  ASSERT_TRUE(thirdWindow);
  PostMessageW(thirdWindow, WM_CLOSE, 0, 0);
  EXPECT_EQ(third.EndsWithin(20s), 0);
}

}  // namespace
