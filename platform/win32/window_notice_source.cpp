/*
 * Runs a hidden window on a thread of its own and turns the volume broadcasts it receives into
 * calls of the caller's handler. Start launches the thread and waits on a promise until Run has
 * made the window or failed. Run then pumps messages, and WindowProc decodes each broadcast and
 * calls deliver_ on that same thread. deliver_ needs no lock because it changes only while the
 * thread is not running: before the launch or after the join.
 */
#include "platform/win32/window_notice_source.h"

#include <dbt.h>

#include <cstdint>
#include <span>
#include <system_error>

#include "platform/win32/system_error.h"
#include "platform/win32/volume_broadcast.h"

namespace kma::platform::win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"KmaVolumeNoticeWindow";
constexpr wchar_t kWindowTitle[] = L"KMA2700 volume notices";
// Posted by Stop: the window closes itself on its own thread.
constexpr UINT kStopMessage = WM_APP + 1;

// The kit declares these values and this record itself; a mismatch with dbt.h stops the build.
static_assert(kit::kDeviceArrival == DBT_DEVICEARRIVAL);
static_assert(kit::kDeviceRemoveComplete == DBT_DEVICEREMOVECOMPLETE);
static_assert(kit::kDeviceTypeVolume == DBT_DEVTYP_VOLUME);
static_assert(sizeof(kit::DeviceBroadcastVolume) == sizeof(DEV_BROADCAST_VOLUME));

// Every source in the process shares the one window class.
DWORD RegisterWindowClass(WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  if (RegisterClassExW(&windowClass) != 0) return ERROR_SUCCESS;
  const DWORD error = GetLastError();
  // A later Start finds the class still registered, which counts as success.
  return error == ERROR_CLASS_ALREADY_EXISTS ? ERROR_SUCCESS : error;
}

}  // namespace

WindowNoticeSource::~WindowNoticeSource() {
  Stop();
}

// The handler runs on the source's thread and may be called before Start returns.
bool WindowNoticeSource::Start(Deliver deliver, std::string& error) {
  if (thread_.joinable()) {
    error = "the volume notice source already runs";
    return false;
  }
  deliver_ = std::move(deliver);
  std::promise<std::string> started;
  std::future<std::string> result = started.get_future();
  try {
    thread_ = std::thread(&WindowNoticeSource::Run, this, std::move(started));
  } catch (const std::system_error& failure) {
    deliver_ = nullptr;
    error = std::string("cannot start the thread for volume notices: ") + failure.what();
    return false;
  }
  // An empty string means the window exists. After a failure Run returns by itself, so the join is
  // short and leaves the source ready for another Start.
  if (std::string failure = result.get(); !failure.empty()) {
    thread_.join();
    deliver_ = nullptr;
    error = "cannot make the window for volume notices: " + failure;
    return false;
  }
  return true;
}

// Posts instead of destroying the window here, since only the thread that made a window can
// destroy it. Must not be called from the handler: the thread would join itself. A repeated call
// returns at once.
void WindowNoticeSource::Stop() {
  if (!thread_.joinable()) return;
  PostMessageW(window_.load(), kStopMessage, 0, 0);
  thread_.join();
  deliver_ = nullptr;
}

void WindowNoticeSource::Run(std::promise<std::string> started) {
  if (const DWORD error = RegisterWindowClass(&WindowProc); error != ERROR_SUCCESS) {
    started.set_value("cannot register its class: " + DescribeError(error));
    return;
  }
  // Hidden, without a taskbar button, and top-level so that broadcasts reach it.
  const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, kWindowTitle, WS_POPUP, 0, 0,
                                      0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    // Without a display driver the system makes no top-level window and names no error.
    const DWORD error = GetLastError();
    started.set_value(error == ERROR_SUCCESS ? "the system makes no top-level windows (no display?)"
                                             : DescribeError(error));
    return;
  }
  // Stored before the promise is fulfilled, so that a Stop right after Start has a window to post
  // to.
  window_.store(window);
  started.set_value({});

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  window_.store(nullptr);
}

LRESULT CALLBACK WindowNoticeSource::WindowProc(HWND window, UINT message, WPARAM wParam,
                                                LPARAM lParam) {
  // Creation passes `this` along; messages that arrive before this one find a null source.
  if (message == WM_NCCREATE) {
    const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
  }
  auto* source = reinterpret_cast<WindowNoticeSource*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_DEVICECHANGE:
      // Some device events carry no record, and lParam is then 0.
      if (source && CarriesVolumeBroadcast(wParam) && lParam != 0) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(lParam),
                                                  header->dbch_size);
        if (const auto notice = DecodeVolumeBroadcast(wParam, bytes); notice && source->deliver_) {
          source->deliver_(*notice);
        }
      }
      // Never stands in the way of a query to remove a device.
      return TRUE;
    case kStopMessage:
      DestroyWindow(window);
      return 0;
    // Ends the GetMessageW loop in Run, which lets Stop's join return.
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace kma::platform::win32

namespace kma::platform {

std::unique_ptr<VolumeNoticeSource> OpenVolumeNoticeSource() {
  return std::make_unique<win32::WindowNoticeSource>();
}

}  // namespace kma::platform
