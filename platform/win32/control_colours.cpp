/*
 * Subclasses static controls so that they paint their text in colours chosen per control. Setting
 * colours stores an entry with the brush and the control's previous procedure, and a window
 * property leads the replacement procedure back to this table. Painting is done here, while other
 * messages go on to the previous procedure. Forgetting a control, or its destruction, undoes the
 * subclassing and frees the brush. The property holds the table's address, so the table must stay
 * where it is while controls are coloured.
 */
#include "platform/win32/control_colours.h"

#include <string>

namespace kma::platform::win32 {
namespace {

// The window property that leads a coloured control's procedure to its table.
constexpr wchar_t kTableProperty[] = L"KmaControlColours";

}  // namespace

ControlColours::~ControlColours() {
  while (!painted_.empty()) Forget(painted_.begin()->first);
}

void ControlColours::Set(HWND control, kit::Colour text, kit::Colour background) {
  WNDPROC inner = nullptr;
  // A control coloured before keeps its saved procedure. Reading the current one again would
  // return ColouredProcedure, which would then forward messages to itself without end.
  if (const auto found = painted_.find(control); found != painted_.end()) {
    inner = found->second.inner;
    DeleteObject(found->second.brush);
    painted_.erase(found);
  } else {
    SetPropW(control, kTableProperty, this);
    inner = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ColouredProcedure)));
  }
  painted_.emplace(control, Painted{ColourRef(text), ColourRef(background),
                                    CreateSolidBrush(ColourRef(background)), inner});
  InvalidateRect(control, nullptr, TRUE);
}

void ControlColours::Forget(HWND control) {
  const auto found = painted_.find(control);
  if (found == painted_.end()) return;
  // The window may already be gone; then only the brush and the entry are left to release.
  if (IsWindow(control)) {
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(found->second.inner));
    RemovePropW(control, kTableProperty);
    InvalidateRect(control, nullptr, TRUE);
  }
  DeleteObject(found->second.brush);
  painted_.erase(found);
}

// The returned brush still belongs to the table, so the caller must not delete it.
HBRUSH ControlColours::Paint(HWND control, HDC dc) const {
  const auto found = painted_.find(control);
  if (found == painted_.end()) return nullptr;
  SetTextColor(dc, found->second.text);
  SetBkColor(dc, found->second.background);
  SetBkMode(dc, OPAQUE);
  return found->second.brush;
}

LRESULT CALLBACK ControlColours::ColouredProcedure(HWND window, UINT message, WPARAM wParam,
                                                   LPARAM lParam) {
  auto* table = static_cast<ControlColours*>(GetPropW(window, kTableProperty));
  const auto found = table ? table->painted_.find(window) : decltype(table->painted_.end()){};
  if (!table || found == table->painted_.end())
    return DefWindowProcW(window, message, wParam, lParam);
  const Painted& painted = found->second;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      const HDC dc = BeginPaint(window, &paint);
      PaintText(window, painted, dc);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_PRINTCLIENT:
      PaintText(window, painted, reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;  // the paint fills the whole control
    // The procedure is copied out first because Forget erases the entry that `painted` refers to.
    // The message must still reach the control's own procedure for its cleanup.
    case WM_NCDESTROY: {
      // The control goes: its brush with it.
      const WNDPROC inner = painted.inner;
      table->Forget(window);
      return CallWindowProcW(inner, window, message, wParam, lParam);
    }
    case WM_SETTEXT:
    case WM_SETFONT:
    case WM_ENABLE: {
      // The control may draw itself at once in its own way: it is drawn again in ours.
      const LRESULT result = CallWindowProcW(painted.inner, window, message, wParam, lParam);
      InvalidateRect(window, nullptr, TRUE);
      return result;
    }
    default:
      return CallWindowProcW(painted.inner, window, message, wParam, lParam);
  }
}

void ControlColours::PaintText(HWND window, const Painted& painted, HDC dc) {
  RECT area{};
  GetClientRect(window, &area);
  FillRect(dc, &area, painted.brush);
  const HGDIOBJ oldFont =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
  SetTextColor(dc, painted.text);
  SetBkMode(dc, TRANSPARENT);
  // One extra character leaves room for the terminating null; the resize then cuts the string to
  // the characters really copied.
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  // Half a character clear of the left edge; the lines in the middle of the height.
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  area.left += metrics.tmAveCharWidth / 2 + 1;
  UINT format = DT_LEFT | DT_WORDBREAK | DT_EXPANDTABS;
  // Without SS_NOPREFIX an ampersand underlines the next character instead of being drawn.
  if (GetWindowLongPtrW(window, GWL_STYLE) & SS_NOPREFIX) format |= DT_NOPREFIX;
  // DT_CALCRECT only measures and changes the rectangle it gets, so it works on a copy and `area`
  // keeps the control's full height.
  RECT lines = area;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &lines, format | DT_CALCRECT);
  const int height = lines.bottom - lines.top;
  // Text 16 high in an area 40 high starts 12 lower. Text as tall as the area or taller stays at
  // the top, so its first lines remain visible.
  if (height < area.bottom - area.top) area.top += (area.bottom - area.top - height) / 2;
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &area, format);
  // The font belongs to the control, so it must not stay selected in a DC that goes back to its
  // owner.
  SelectObject(dc, oldFont);
}

}  // namespace kma::platform::win32
