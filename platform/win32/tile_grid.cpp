/*
 * Implements the window class of a scrolling grid of controls. GridProcedure makes a Grid at
 * WM_NCCREATE, keeps its pointer in the window's extra bytes and deletes it at WM_NCDESTROY; the
 * free functions look it up there and do nothing for windows of other classes. A template has to
 * be attached before tiles are asked for, since SetCount does nothing without one. Count changes
 * and resizes go through Relayout, which measures, sets the scroll bar and places the controls;
 * scrolling goes through ScrollTo, which leaves the bar's range alone. Painting measures again, so
 * that frames and controls follow the same Layout.
 */
#include "platform/win32/tile_grid.h"

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/control_colours.h"
#include "platform/win32/utf16_text.h"

namespace kma::platform::win32 {
namespace {

// Sizes of the grid's layout in pixels, from the tile template in dialog units.
struct Layout {
  int tileWidth = 0, tileHeight = 0, gapX = 0, gapY = 0;
  // At least 1, as TileRect divides by it; without a template this default stands.
  int across = 1;
  int contentHeight = 0;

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

  void SetTemplate(const kit::TileTemplate& tile) {
    // The old tiles go while the old template is still set, because their controls are matched to
    // its entries by index.
    SetCount(0);
    tile_ = &tile;
  }

  void SetCount(int count) {
    count = std::max(count, 0);
    if (!tile_) return;
    // Tiles are taken off and added at the end, so those that stay keep their index and their
    // windows.
    while (static_cast<int>(tiles_.size()) > count) {
      for (const HWND control : tiles_.back()) {
        // The system can give a destroyed window's handle to a new one, which would then inherit
        // these colours.
        colours_.Forget(control);
        DestroyWindow(control);
      }
      tiles_.pop_back();
    }
    while (static_cast<int>(tiles_.size()) < count) {
      std::vector<HWND> tile;
      for (const kit::ControlTemplate& control : tile_->controls) tile.push_back(Make(control));
      tiles_.push_back(std::move(tile));
    }
    Relayout();
  }

  int Count() const { return static_cast<int>(tiles_.size()); }

  TileControl Find(int tile, int id) const {
    if (!tile_ || tile < 0 || tile >= Count()) return {};
    const std::vector<HWND>& controls = tiles_[static_cast<std::size_t>(tile)];
    for (std::size_t i = 0; i < controls.size(); ++i) {
      // The id is looked up in the template; the same index then gives the window, as Make ran in
      // template order.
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
        // Nonzero tells the system that the background is done; the class has no brush of its own
        // for it.
        return 1;
      }
      case WM_PAINT:
        PaintFrames();
        return 0;
      case WM_CTLCOLORSTATIC:
        // Controls send their colour messages to their parent, which is the grid and not the
        // dialog. Colours set for one control come first; null means it has none.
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

  HWND Dialog() const { return GetParent(window_); }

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
    layout.tileWidth = size.right;
    layout.tileHeight = size.bottom;
    layout.gapX = gap.right;
    layout.gapY = gap.bottom;
    RECT client{};
    GetClientRect(window_, &client);
    // The width a vertical scroll bar takes is kept free, so that tiles do not move when it
    // comes.
    const bool barShown = (GetWindowLongPtrW(window_, GWL_STYLE) & WS_VSCROLL) != 0;
    const int width = client.right - (barShown ? 0 : GetSystemMetrics(SM_CXVSCROLL));
    // Each tile takes its width and one gap, after a first gap at the left: a width of 640 with
    // tiles of 200 and a gap of 10 gives 630 / 210 = 3. A window too narrow for one tile still
    // gets a column.
    layout.across =
        std::max(1, (width - layout.gapX) / std::max(1, layout.tileWidth + layout.gapX));
    // Rounded up, so that a last row that is not full counts: 7 tiles with 3 across make (7 + 2) /
    // 3 = 3 rows.
    const int rows = (Count() + layout.across - 1) / layout.across;
    layout.contentHeight = layout.gapY + rows * (layout.tileHeight + layout.gapY);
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
    // Collects the moves so that the controls shift together in one step. DeferWindowPos may
    // return a different handle, so the latest one is carried along.
    HDWP moves = BeginDeferWindowPos(static_cast<int>(tiles_.size() * tile_->controls.size()));
    for (std::size_t index = 0; index < tiles_.size(); ++index) {
      const RECT tile = layout.TileRect(static_cast<int>(index), scrollTop_);
      for (std::size_t i = 0; i < tiles_[index].size(); ++i) {
        const kit::ControlTemplate& control = tile_->controls[i];
        const RECT at = DialogRect(control.x, control.y, control.cx, control.cy);
        const UINT flags = SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE;
        if (moves) {
          moves = DeferWindowPos(moves, tiles_[index][i], nullptr, tile.left + at.left,
                                 tile.top + at.top, 0, 0, flags);
        } else {
          SetWindowPos(tiles_[index][i], nullptr, tile.left + at.left, tile.top + at.top, 0, 0,
                       flags);
        }
      }
    }
    if (moves) EndDeferWindowPos(moves);
    // The frames are drawn on the grid itself and do not move with the controls, so the old ones
    // have to be erased and painted anew.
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

  void PaintFrames() {
    PAINTSTRUCT paint{};
    // BeginPaint also marks the area as painted; without it the system would keep sending
    // WM_PAINT.
    const HDC dc = BeginPaint(window_, &paint);
    const Layout layout = Measure();
    for (int index = 0; index < Count(); ++index) {
      RECT frame = layout.TileRect(index, scrollTop_);
      DrawEdge(dc, &frame, EDGE_ETCHED, BF_RECT);
    }
    EndPaint(window_, &paint);
  }

  const HWND window_;
  // Not owned, and read at each layout and lookup.
  const kit::TileTemplate* tile_ = nullptr;
  std::vector<std::vector<HWND>> tiles_;  // each tile's controls, in template order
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
  // Room for the Grid pointer at offset 0; the system sets it to zero for a new window.
  windowClass.cbWndExtra = sizeof(Grid*);
  windowClass.hInstance = module;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kTileGridClass;
  RegisterClassExW(&windowClass);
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

}  // namespace kma::platform::win32
