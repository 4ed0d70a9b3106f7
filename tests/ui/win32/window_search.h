#pragma once
// Helpers of the tests that drive our programs' real windows under wine: a window's text,
// waiting for a condition, and finding a program's window by its caption.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/win32/utf16_text.h"

namespace kma::test {

inline std::string TextOf(HWND window) {
  wchar_t text[512] = {};
  const int length = GetWindowTextW(window, text, 512);
  return platform::win32::Narrow(
      std::wstring_view(text, static_cast<std::size_t>(std::max(length, 0))));
}

// Polls `condition` until it holds; false after `limit`.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// A visible top-level window of process `process` whose caption is `caption`; null when it has
// none now.
inline HWND VisibleWindowOf(DWORD process, const std::string& caption) {
  struct Search {
    DWORD process;
    const std::string& caption;
    HWND found;
  } search{process, caption, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* search = reinterpret_cast<Search*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == search->process && IsWindowVisible(window) &&
            TextOf(window) == search->caption) {
          search->found = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace kma::test
