#pragma once
// Static texts in colours of their own on Win32: a text colour and a solid background brush per
// control, which the control's parent hands out when the control asks (WM_CTLCOLORSTATIC). A
// brush is freed when its control gets other colours, when the control is forgotten, and with
// the table. Window thread only.

#include <map>

#include "platform/win32/win32_window_kit.h"

namespace kma::platform::win32 {

inline COLORREF ColourRef(kit::Colour colour) {
  return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

class ControlColours {
 public:
  ControlColours() = default;
  ~ControlColours() {
    for (const auto& [control, painted] : painted_) DeleteObject(painted.brush);
  }
  ControlColours(const ControlColours&) = delete;
  ControlColours& operator=(const ControlColours&) = delete;

  void Set(HWND control, kit::Colour text, kit::Colour background) {
    Forget(control);
    painted_.emplace(control, Painted{ColourRef(text), ColourRef(background),
                                      CreateSolidBrush(ColourRef(background))});
    InvalidateRect(control, nullptr, TRUE);
  }

  void Forget(HWND control) {
    const auto found = painted_.find(control);
    if (found == painted_.end()) return;
    DeleteObject(found->second.brush);
    painted_.erase(found);
  }

  // Readies `dc` for a coloured control and returns its brush; null when `control` has no
  // colours of its own.
  HBRUSH Paint(HWND control, HDC dc) const {
    const auto found = painted_.find(control);
    if (found == painted_.end()) return nullptr;
    SetTextColor(dc, found->second.text);
    SetBkColor(dc, found->second.background);
    SetBkMode(dc, OPAQUE);
    return found->second.brush;
  }

 private:
  struct Painted {
    COLORREF text;
    COLORREF background;
    HBRUSH brush;
  };
  std::map<HWND, Painted> painted_;
};

}  // namespace kma::platform::win32
