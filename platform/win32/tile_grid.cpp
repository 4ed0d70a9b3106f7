#include "platform/win32/tile_grid.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/control_colours.h"
#include "platform/win32/utf16_text.h"

namespace kma::platform::win32 {
namespace {

// The window each tile's controls lie on: it draws the tile's frame, takes the keyboard focus in
// turn (Tab) and carries the tile's accessible name as its text, which is what a screen reader
// reads of it.
constexpr wchar_t kTileClass[] = L"KmaTile";

// Many players: smaller tiles, down to this part of their size, before the grid scrolls.
constexpr double kScales[] = {1.0, 0.9, 0.8, 0.7, 0.6};

// Sizes of the grid's layout in pixels, from the tile template in dialog units.
struct Layout {
  int tileWidth = 0, tileHeight = 0, gapX = 0, gapY = 0;
  int across = 1;
  int contentHeight = 0;
  double scale = 1.0;  // of the tile and its controls, against the template's size

  // In client coordinates, so a tile scrolled out above has a negative top. With 3 across, tiles
  // of 200 by 100, a gap of 10 and scrollTop 30, tile 4 is in column 1, row 1: left 10 + 210 =
  // 220, top 10 + 110 - 30 = 90.
  RECT TileRect(int index, int scrollTop) const {
    const int column = index % across, row = index / across;
    const int left = gapX + column * (tileWidth + gapX);
    const int top = gapY + row * (tileHeight + gapY) - scrollTop;
    return {left, top, left + tileWidth, top + tileHeight};
  }
};

// A group box is a Button to the system too; the window style tells it from a push button.
const wchar_t* ClassOf(kit::ControlKind kind) {
  switch (kind) {
    case kit::ControlKind::PushButton:
    case kit::ControlKind::DefaultPushButton:
    case kit::ControlKind::GroupBox:
      return L"Button";
    case kit::ControlKind::ProgressBar:
      return PROGRESS_CLASSW;
    case kit::ControlKind::StaticText:
    case kit::ControlKind::Icon:
    case kit::ControlKind::TileGrid:  // no grids within tiles: an empty static stands there
      return L"Static";
  }
  return L"Static";
}

class Grid {
 public:
  explicit Grid(HWND window) : window_(window) {}
  Grid(const Grid&) = delete;
  Grid& operator=(const Grid&) = delete;

  ~Grid() {
    if (font_) DeleteObject(font_);
  }

  void SetTemplate(const kit::TileTemplate& tile) {
    // The old tiles go while the old template is still set, because their controls are matched to
    // its entries by index.
    SetCount(0);
    tile_ = &tile;
  }

  void SetCount(int count) {
    count = std::max(count, 0);
    if (!tile_) return;
    while (static_cast<int>(tiles_.size()) > count) {
      for (const HWND control : tiles_.back().controls) {
        colours_.Forget(control);
        DestroyWindow(control);
      }
      DestroyWindow(tiles_.back().window);
      tiles_.pop_back();
    }
    while (static_cast<int>(tiles_.size()) < count) {
      Tile tile;
      tile.window = MakeTileWindow();
      for (const kit::ControlTemplate& control : tile_->controls) {
        tile.controls.push_back(Make(control));
      }
      tiles_.push_back(std::move(tile));
    }
    Relayout();
  }

  // The window of tile `tile`; null for a tile that does not exist.
  HWND TileWindow(int tile) const {
    return tile < 0 || tile >= Count() ? nullptr : tiles_[static_cast<std::size_t>(tile)].window;
  }

  // Draws the frame of the tile whose window is `window`, and the focus within it.
  void PaintTile(HWND window) {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(window, &paint);
    RECT frame{};
    GetClientRect(window, &frame);
    FillRect(dc, &frame, Background(dc));
    DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    if (GetFocus() == window) {
      RECT inner = frame;
      InflateRect(&inner, -2, -2);
      DrawFocusRect(dc, &inner);
    }
    EndPaint(window, &paint);
  }

  // The tile whose window has just taken the focus comes into view.
  void ShowTile(HWND window) {
    for (int index = 0; index < Count(); ++index) {
      if (tiles_[static_cast<std::size_t>(index)].window != window) continue;
      const Layout layout = Measure();
      const RECT tile = layout.TileRect(index, 0);
      RECT client{};
      GetClientRect(window_, &client);
      if (tile.top - layout.gapY < scrollTop_) {
        ScrollTo(tile.top - layout.gapY);
      } else if (tile.bottom + layout.gapY > scrollTop_ + client.bottom) {
        ScrollTo(tile.bottom + layout.gapY - static_cast<int>(client.bottom));
      }
      return;
    }
  }

  int Count() const { return static_cast<int>(tiles_.size()); }

  TileControl Find(int tile, int id) const {
    if (!tile_ || tile < 0 || tile >= Count()) return {};
    const std::vector<HWND>& controls = tiles_[static_cast<std::size_t>(tile)].controls;
    for (std::size_t i = 0; i < controls.size(); ++i) {
      if (tile_->controls[i].id == id) return {controls[i], tile_->controls[i].kind};
    }
    return {};
  }

  void SetColours(HWND control, kit::Colour text, kit::Colour background) {
    colours_.Set(control, text, background);
  }

  LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_SIZE:
        Relayout();
        return 0;
      case WM_VSCROLL:
        OnScroll(LOWORD(wParam));
        return 0;
      case WM_MOUSEWHEEL:
        OnWheel(GET_WHEEL_DELTA_WPARAM(wParam));
        return 0;
      case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(window_, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, Background(reinterpret_cast<HDC>(wParam)));
        return 1;
      }
      case WM_CTLCOLORSTATIC:
        if (const HBRUSH brush =
                colours_.Paint(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam))) {
          return reinterpret_cast<LRESULT>(brush);
        }
        // The rest look as the dialog's own controls do.
        return SendMessageW(GetParent(window_), message, wParam, lParam);
      case WM_CTLCOLORBTN:
        return SendMessageW(GetParent(window_), message, wParam, lParam);
      default:
        return DefWindowProcW(window_, message, wParam, lParam);
    }
  }

 private:
  // A control of a new tile, placed later by Relayout.
  HWND Make(const kit::ControlTemplate& control) {
    std::wstring text = Widen(control.text);
    // A static with the icon style reads "#101" as the icon resource numbered 101, not as text to
    // show.
    if (control.kind == kit::ControlKind::Icon) text = L"#" + std::to_wstring(control.iconId);
    if (control.kind == kit::ControlKind::TileGrid) text.clear();
    DWORD style = ControlWindowStyle(control);
    if (control.kind == kit::ControlKind::TileGrid) style = WS_CHILD | WS_VISIBLE;
    RECT at = DialogRect(control.x, control.y, control.cx, control.cy);
    // The size given here is final, since Place only moves controls. For a child window the menu
    // argument carries the control's id, cut to 16 bits.
    const HWND made = CreateWindowExW(
        0, ClassOf(control.kind), text.c_str(), style, at.left, at.top, at.right - at.left,
        at.bottom - at.top, window_,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(static_cast<WORD>(control.id))),
        reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE)), nullptr);
    SendMessageW(made, WM_SETFONT, static_cast<WPARAM>(SendMessageW(Dialog(), WM_GETFONT, 0, 0)),
                 FALSE);
    return made;
  }

  // A tile's window, beneath every control so that the controls lie on it, after the tiles before
  // it so that Tab reaches the tiles in their order.
  HWND MakeTileWindow() {
    const HWND made = CreateWindowExW(
        0, kTileClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS, 0, 0, 0, 0,
        window_, nullptr, reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE)),
        nullptr);
    SetWindowPos(made, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return made;
  }

  HWND Dialog() const { return GetParent(window_); }

  // The dialog's font at `scale` of its size: the dialog's own at 1.
  HFONT FontAt(double scale) {
    const auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(Dialog(), WM_GETFONT, 0, 0));
    if (scale >= 1.0 || !dialogFont) return dialogFont;
    if (font_ && fontScale_ == scale) return font_;
    LOGFONTW described{};
    GetObjectW(dialogFont, sizeof described, &described);
    described.lfHeight = static_cast<LONG>(described.lfHeight * scale);
    described.lfWidth = static_cast<LONG>(described.lfWidth * scale);
    const HFONT made = CreateFontIndirectW(&described);
    if (!made) return dialogFont;
    oldFont_ = font_;  // deleted once no control draws with it
    font_ = made;
    fontScale_ = scale;
    return font_;
  }

  // Dialog units to pixels, as the dialog converts its own controls.
  RECT DialogRect(int x, int y, int cx, int cy) const {
    RECT rect{x, y, x + cx, y + cy};
    MapDialogRect(Dialog(), &rect);
    return rect;
  }

  Layout Measure() const {
    Layout layout;
    if (!tile_) return layout;
    const RECT size = DialogRect(0, 0, tile_->cx, tile_->cy);
    const RECT gap = DialogRect(0, 0, tile_->gap, tile_->gap);
    layout.gapX = gap.right;
    layout.gapY = gap.bottom;
    RECT client{};
    GetClientRect(window_, &client);
    // The width a vertical scroll bar takes is kept free, so that tiles do not move when it
    // comes.
    const bool barShown = (GetWindowLongPtrW(window_, GWL_STYLE) & WS_VSCROLL) != 0;
    const int width = client.right - (barShown ? 0 : GetSystemMetrics(SM_CXVSCROLL));
    // The largest tiles with which every tile stands in the grid without scrolling; the
    // smallest when none do.
    for (const double scale : kScales) {
      layout.scale = scale;
      layout.tileWidth = static_cast<int>(size.right * scale);
      layout.tileHeight = static_cast<int>(size.bottom * scale);
      layout.across =
          std::max(1, (width - layout.gapX) / std::max(1, layout.tileWidth + layout.gapX));
      const int rows = (Count() + layout.across - 1) / layout.across;
      layout.contentHeight = layout.gapY + rows * (layout.tileHeight + layout.gapY);
      if (layout.contentHeight <= client.bottom) break;
    }
    return layout;
  }

  // Sets the scroll bar for the content's height and puts every tile's controls in place.
  void Relayout() {
    const Layout layout = Measure();
    RECT client{};
    GetClientRect(window_, &client);
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    info.nMin = 0;
    // The range includes its last value: content 340 high runs from 0 to 339. The system hides the
    // bar once the page covers the whole range.
    info.nMax = std::max(0, layout.contentHeight - 1);
    info.nPage = static_cast<UINT>(std::max(0L, client.bottom));
    // Showing or hiding the bar resizes the client area, which lays the grid out again.
    SetScrollInfo(window_, SB_VERT, &info, TRUE);
    GetClientRect(window_, &client);
    // After tiles are removed or the window grows, the old position may lie beyond the end of the
    // content.
    scrollTop_ = std::clamp(scrollTop_, 0,
                            std::max(0, layout.contentHeight - static_cast<int>(client.bottom)));
    SetScrollPos(window_, SB_VERT, scrollTop_, TRUE);
    Place(layout);
  }

  void Place(const Layout& layout) {
    if (!tile_) return;
    const HFONT font = FontAt(layout.scale);
    const auto scaled = [&](LONG value) { return static_cast<int>(value * layout.scale); };
    HDWP moves =
        BeginDeferWindowPos(static_cast<int>(tiles_.size() * (tile_->controls.size() + 1)));
    const auto move = [&](HWND window, int x, int y, int cx, int cy) {
      const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
      if (moves) {
        moves = DeferWindowPos(moves, window, nullptr, x, y, cx, cy, flags);
      } else {
        SetWindowPos(window, nullptr, x, y, cx, cy, flags);
      }
    };
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
      Tile& tile = tiles_[index];
      const RECT place = layout.TileRect(static_cast<int>(index), scrollTop_);
      move(tile.window, place.left, place.top, place.right - place.left, place.bottom - place.top);
      for (std::size_t i = 0; i < tile.controls.size(); ++i) {
        const kit::ControlTemplate& control = tile_->controls[i];
        const RECT at = DialogRect(control.x, control.y, control.cx, control.cy);
        if (control.kind == kit::ControlKind::Icon) {
          // An icon keeps the size of its icon.
          RECT now{};
          GetWindowRect(tile.controls[i], &now);
          move(tile.controls[i], place.left + scaled(at.left), place.top + scaled(at.top),
               now.right - now.left, now.bottom - now.top);
        } else {
          move(tile.controls[i], place.left + scaled(at.left), place.top + scaled(at.top),
               scaled(at.right - at.left), scaled(at.bottom - at.top));
        }
      }
    }
    if (moves) EndDeferWindowPos(moves);
    for (Tile& tile : tiles_) {
      if (tile.font == font) continue;
      tile.font = font;
      for (const HWND control : tile.controls) {
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      }
    }
    if (oldFont_) {
      DeleteObject(oldFont_);
      oldFont_ = nullptr;
    }
    InvalidateRect(window_, nullptr, TRUE);
  }

  void ScrollTo(int top) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_RANGE | SIF_PAGE;
    GetScrollInfo(window_, SB_VERT, &info);
    // The last position that still fills the page: with a range to 339 and a page of 200 it is
    // 140. Requests beyond either end are clamped, so callers need not check them.
    const int last = std::max(0, info.nMax - static_cast<int>(info.nPage) + 1);
    top = std::clamp(top, 0, last);
    if (top == scrollTop_) return;
    scrollTop_ = top;
    SetScrollPos(window_, SB_VERT, scrollTop_, TRUE);
    Place(Measure());
  }

  // A line is a quarter of a tile's height and gap.
  int LineHeight() const {
    const Layout layout = Measure();
    return std::max(1, (layout.tileHeight + layout.gapY) / 4);
  }

  void OnScroll(int request) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(window_, SB_VERT, &info);
    const int page = static_cast<int>(info.nPage);
    switch (request) {
      case SB_LINEUP:
        ScrollTo(scrollTop_ - LineHeight());
        break;
      case SB_LINEDOWN:
        ScrollTo(scrollTop_ + LineHeight());
        break;
      case SB_PAGEUP:
        ScrollTo(scrollTop_ - page);
        break;
      case SB_PAGEDOWN:
        ScrollTo(scrollTop_ + page);
        break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION:
        // The 32-bit position of the drag; the message itself carries only 16 bits of it.
        ScrollTo(info.nTrackPos);
        break;
      case SB_TOP:
        ScrollTo(0);
        break;
      case SB_BOTTOM:
        // Beyond the last position, and cut back to it by ScrollTo.
        ScrollTo(info.nMax);
        break;
      default:
        break;
    }
  }

  void OnWheel(int delta) {
    // Wheels that turn in small steps add up to a notch.
    wheelRest_ += delta;
    const int notches = wheelRest_ / WHEEL_DELTA;
    // The remainder keeps its sign, so both directions work alike: three turns of 50 make 150,
    // which is one notch of 120 with 30 left over.
    wheelRest_ %= WHEEL_DELTA;
    if (notches == 0) return;
    // Stays at 3 if the system does not answer the query.
    UINT lines = 3;
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    RECT client{};
    GetClientRect(window_, &client);
    // WHEEL_PAGESCROLL is a marker for whole pages, not a number of lines, and is tested before
    // any multiplication.
    const int step = lines == WHEEL_PAGESCROLL ? static_cast<int>(client.bottom)
                                               : static_cast<int>(lines) * LineHeight();
    // A positive delta means the wheel was turned away from the user, which scrolls up.
    ScrollTo(scrollTop_ - notches * step);
  }

  // The brush the dialog paints its static texts on, so that the grid lies on the dialog's own
  // background.
  HBRUSH Background(HDC dc) const {
    const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(Dialog(), WM_CTLCOLORSTATIC,
                                                             reinterpret_cast<WPARAM>(dc),
                                                             reinterpret_cast<LPARAM>(window_)));
    return brush ? brush : GetSysColorBrush(COLOR_BTNFACE);
  }

  struct Tile {
    HWND window = nullptr;       // beneath the controls
    std::vector<HWND> controls;  // in template order
    HFONT font = nullptr;        // the one its controls draw with; null for the dialog's first
  };

  const HWND window_;
  const kit::TileTemplate* tile_ = nullptr;
  std::vector<Tile> tiles_;
  HFONT font_ = nullptr;     // the dialog's font made smaller, owned
  double fontScale_ = 1.0;   // of font_
  HFONT oldFont_ = nullptr;  // the smaller font before font_, until no control takes it
  ControlColours colours_;
  int scrollTop_ = 0;  // pixels of content above the client area
  int wheelRest_ = 0;
};

Grid* GridOf(HWND window) {
  // The class is checked first, because another class may keep something else, or nothing, in its
  // extra bytes.
  if (!IsTileGrid(window)) return nullptr;
  return reinterpret_cast<Grid*>(GetWindowLongPtrW(window, 0));
}

LRESULT CALLBACK TileProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // painted whole in WM_PAINT
    case WM_PAINT:
      if (Grid* grid = GridOf(GetParent(window))) {
        grid->PaintTile(window);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (Grid* grid = GridOf(GetParent(window))) grid->ShowTile(window);
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_KILLFOCUS:
      InvalidateRect(window, nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN:
      SetFocus(window);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK GridProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(window, 0, reinterpret_cast<LONG_PTR>(new Grid(window)));
  }
  auto* grid = reinterpret_cast<Grid*>(GetWindowLongPtrW(window, 0));
  // Some messages arrive before WM_NCCREATE, when there is no Grid yet.
  if (!grid) return DefWindowProcW(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    // Cleared before the delete, so that GridOf and later messages find null and not a dead
    // pointer.
    SetWindowLongPtrW(window, 0, 0);
    delete grid;
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return grid->Handle(message, wParam, lParam);
}

}  // namespace

void RegisterTileGridClass(HINSTANCE module) {
  WNDCLASSEXW windowClass{};
  if (GetClassInfoExW(module, kTileGridClass, &windowClass)) return;
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = GridProcedure;
  windowClass.cbWndExtra = sizeof(Grid*);
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kTileGridClass;
  RegisterClassExW(&windowClass);

  WNDCLASSEXW tileClass{};
  tileClass.cbSize = sizeof tileClass;
  tileClass.lpfnWndProc = TileProcedure;
  tileClass.hInstance = module;
  tileClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  tileClass.lpszClassName = kTileClass;
  RegisterClassExW(&tileClass);
}

bool IsTileGrid(HWND window) {
  wchar_t name[32] = {};
  const int length = GetClassNameW(window, name, 32);
  // A failed call returns 0, so a null or destroyed window is simply no grid.
  return length > 0 && std::wstring_view(name, static_cast<std::size_t>(length)) == kTileGridClass;
}

void AttachTileTemplate(HWND grid, const kit::TileTemplate& tile) {
  if (Grid* found = GridOf(grid)) found->SetTemplate(tile);
}

void SetTileCount(HWND grid, int count) {
  if (Grid* found = GridOf(grid)) found->SetCount(count);
}

int TileCount(HWND grid) {
  const Grid* found = GridOf(grid);
  return found ? found->Count() : 0;
}

TileControl FindTileControl(HWND grid, int tile, int id) {
  const Grid* found = GridOf(grid);
  return found ? found->Find(tile, id) : TileControl{};
}

void SetTileControlColours(HWND grid, HWND control, kit::Colour text, kit::Colour background) {
  if (Grid* found = GridOf(grid)) found->SetColours(control, text, background);
}

HWND TileWindow(HWND grid, int tile) {
  const Grid* found = GridOf(grid);
  return found ? found->TileWindow(tile) : nullptr;
}

}  // namespace kma::platform::win32
