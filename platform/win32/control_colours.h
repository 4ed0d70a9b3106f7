#pragma once
// Static texts in colours of their own on Win32: a text colour and a solid background brush per
// control. The control's parent hands them out when the control asks (WM_CTLCOLORSTATIC), and
// the control paints its text itself on its colour: in the middle of its height, clear of its
// left edge. A brush is freed when its control gets other colours, when the control is
// forgotten, and with the table. Window thread only.

#include <map>

#include "platform/win32/win32_window_kit.h"

namespace kma::platform::win32 {

inline COLORREF ColourRef(kit::Colour colour) {
  return RGB((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

class ControlColours {
 public:
  ControlColours() = default;
  ~ControlColours();
  ControlColours(const ControlColours&) = delete;
  ControlColours& operator=(const ControlColours&) = delete;

  void Set(HWND control, kit::Colour text, kit::Colour background);
  // The control goes back to its own colours and painting.
  void Forget(HWND control);

  // Readies `dc` for a coloured control and returns its brush; null when `control` has no
  // colours of its own.
  HBRUSH Paint(HWND control, HDC dc) const;

 private:
  struct Painted {
    COLORREF text;
    COLORREF background;
    HBRUSH brush;
    WNDPROC inner;  // the static control's own procedure
  };
  static LRESULT CALLBACK ColouredProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
  static void PaintText(HWND window, const Painted& painted, HDC dc);

  std::map<HWND, Painted> painted_;
};

}  // namespace kma::platform::win32
