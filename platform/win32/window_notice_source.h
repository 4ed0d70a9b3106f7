#pragma once
// Volume notices on Windows: a hidden top-level window on a thread of its own receives the
// system's WM_DEVICECHANGE broadcasts and hands each volume arrival and removal to the caller.
// Volume broadcasts go to top-level windows only; a message-only window would never see them.

#include <windows.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>

#include "platform/volumes.h"

namespace kma::platform::win32 {

class WindowNoticeSource final : public VolumeNoticeSource {
 public:
  WindowNoticeSource() = default;
  ~WindowNoticeSource() override;
  WindowNoticeSource(const WindowNoticeSource&) = delete;
  WindowNoticeSource& operator=(const WindowNoticeSource&) = delete;

  bool Start(Deliver deliver, std::string& error) override;
  void Stop() override;

  // The window that receives the broadcasts while the source runs, null otherwise. Tests send
  // it messages of their own.
  HWND Window() const { return window_.load(); }

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The thread: makes the window, reports nothing or why it could not, and runs the window's
  // messages until Stop.
  void Run(std::promise<std::string> started);

  Deliver deliver_;
  std::thread thread_;
  std::atomic<HWND> window_{nullptr};
};

}  // namespace kma::platform::win32
