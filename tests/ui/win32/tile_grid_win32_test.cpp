// The Win32 window kit's grid of tiles and coloured static texts, under wine: a small dialog
// holding a grid, driven through the kit from another thread and from the window thread, and
// looked at through the system's own window calls: the tiles' controls, where they stand, what
// colours their parent hands out, the scroll bar, and a window that has ended.

// First: it includes the system's headers in the order the kit needs.
#include "platform/win32/win32_window_kit.h"
// After windows.h.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "downloader/ui/downloader_resources.h"
#include "downloader/ui/resource_ids.h"
#include "platform/win32/control_colours.h"
#include "platform/win32/tile_grid.h"
#include "platform/win32/utf16_text.h"
#include "tests/ui/win32/window_search.h"

namespace {

using namespace kma;
using namespace std::chrono_literals;
using test::TextOf;

constexpr int kDialogId = 100;
constexpr int kTitleId = 10;
constexpr int kGridId = 20;
constexpr int kEmptyGridId = 30;
// A tile's controls.
constexpr int kNameId = 1;
constexpr int kBarId = 2;
constexpr int kResultId = 3;
constexpr int kButtonId = 4;

constexpr kit::Colour kDialogStatic = 0x123456;  // what the dialog paints its static texts on

constexpr kit::ControlTemplate Control(int id, kit::ControlKind kind, std::string_view text, int x,
                                       int y, int cx, int cy, std::uint32_t style = 0,
                                       const kit::TileTemplate* tile = nullptr) {
  kit::ControlTemplate control;
  control.id = id;
  control.kind = kind;
  control.text = text;
  control.x = x;
  control.y = y;
  control.cx = cx;
  control.cy = cy;
  control.style = style;
  control.tile = tile;
  return control;
}

constexpr std::array kTileControls{
    Control(kNameId, kit::ControlKind::StaticText, "空闲", 4, 4, 80, 10),
    Control(kBarId, kit::ControlKind::ProgressBar, "", 4, 14, 80, 6),
    // Taller than its line, to show where the line goes.
    Control(kResultId, kit::ControlKind::StaticText, "", 4, 22, 60, 16, kit::kNoPrefix),
    Control(kButtonId, kit::ControlKind::PushButton, "OK", 66, 26, 20, 10),
};
// 90 by 40 with 4 between: two across a grid 210 wide (with room for the scroll bar), two rows
// in one 100 high.
constexpr kit::TileTemplate kTile{.cx = 90, .cy = 40, .gap = 4, .controls = kTileControls};

constexpr std::array kControls{
    Control(kTitleId, kit::ControlKind::StaticText, "标题", 5, 5, 100, 10),
    Control(kGridId, kit::ControlKind::TileGrid, "", 5, 20, 210, 100, 0, &kTile),
    // A grid without a tile template, which stays empty.
    Control(kEmptyGridId, kit::ControlKind::TileGrid, "", 5, 125, 100, 14),
    Control(kit::kIdOk, kit::ControlKind::DefaultPushButton, "OK", 165, 125, 50, 14, kit::kTabStop),
};
constexpr std::array kDialogs{
    kit::DialogTemplate{.id = kDialogId,
                        .caption = "Tiles",
                        .fontFace = "Tahoma",
                        .pointSize = 9,
                        .cx = 220,
                        .cy = 145,
                        .style = kit::kCaption | kit::kSystemMenu | kit::kVisible,
                        .controls = kControls},
};
const kit::Resources kResources{.dialogs = kDialogs, .strings = {}, .icons = {}};

class TileDialog final : public kit::DialogBase {
 public:
  using kit::DialogBase::DialogBase;

  bool OnInitDialog() override {
    BindControl(kTitleId, title);
    BindControl(kGridId, grid);
    link = Window()->Link();
    shown.set_value(platform::win32::WindowHandleOf(Window()));
    return true;
  }
  const kit::Brush* OnCtlColor(kit::CtlColorKind kind, kit::Control* /*control*/,
                               kit::TextBackground& /*background*/) override {
    return kind == kit::CtlColorKind::Static ? &staticBrush : nullptr;
  }

  kit::StaticText title;
  kit::TileGrid grid;
  std::shared_ptr<kit::WindowLink> link;
  std::promise<HWND> shown;
  const kit::Brush staticBrush{kDialogStatic};
};

// What a window's parent answers when the window asks for its colours.
struct Painted {
  COLORREF text = 0;
  COLORREF brush = 0;
};
Painted ColoursFor(HWND parent, HWND control) {
  const HDC dc = CreateCompatibleDC(nullptr);
  const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
      parent, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
  Painted painted{GetTextColor(dc), 0xFFFFFFFF};
  LOGBRUSH described{};
  if (brush && GetObjectW(brush, sizeof described, &described) == sizeof described) {
    painted.brush = described.lbColor;
  }
  DeleteDC(dc);
  return painted;
}

// A control's top left corner in its parent's client area.
POINT PlaceOf(HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return {rect.left, rect.top};
}

class TileGridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kit_ = platform::win32::OpenWin32WindowKit(kResources, "Tiles");
    dialog_ = std::make_unique<TileDialog>(*kit_, kDialogId);
    std::future<HWND> shown = dialog_->shown.get_future();
    thread_ = std::thread([this] {
      dialog_->DoModal();
      ended_.set_value();
    });
    ASSERT_EQ(shown.wait_for(20s), std::future_status::ready);
    window_ = shown.get();
    grid_ = GetDlgItem(window_, kGridId);
    ASSERT_TRUE(grid_);
  }

  bool Close() {
    if (!thread_.joinable()) return true;
    PostMessageW(window_, WM_CLOSE, 0, 0);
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

  // Runs `work` on the window thread and waits for it.
  void OnWindowThread(std::function<void()> work) {
    std::promise<void> done;
    dialog_->link->Post([&] {
      work();
      done.set_value();
    });
    ASSERT_EQ(done.get_future().wait_for(20s), std::future_status::ready);
  }

  HWND TileControl(int tile, int id) {
    HWND found = nullptr;
    OnWindowThread([&] { found = platform::win32::FindTileControl(grid_, tile, id).window; });
    return found;
  }

  SCROLLINFO Scroll() {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(grid_, SB_VERT, &info);
    return info;
  }
  bool ScrollBarShown() { return (GetWindowLongPtrW(grid_, GWL_STYLE) & WS_VSCROLL) != 0; }

  std::unique_ptr<kit::WindowKit> kit_;
  std::unique_ptr<TileDialog> dialog_;
  std::thread thread_;
  std::promise<void> ended_;
  HWND window_ = nullptr;
  HWND grid_ = nullptr;
};

TEST_F(TileGridTest, TilesComeFromTheTemplateAndGoPastTheCount) {
  kit::TileGrid& grid = dialog_->grid;
  EXPECT_EQ(grid.TileCount(), 0);
  wchar_t name[32] = {};
  GetClassNameW(grid_, name, 32);
  EXPECT_EQ(std::wstring(name), platform::win32::kTileGridClass);

  grid.SetTileCount(3);
  EXPECT_EQ(grid.TileCount(), 3);
  const HWND dialogFont = reinterpret_cast<HWND>(SendMessageW(window_, WM_GETFONT, 0, 0));
  for (int tile = 0; tile < 3; ++tile) {
    SCOPED_TRACE(tile);
    const HWND label = TileControl(tile, kNameId);
    const HWND bar = TileControl(tile, kBarId);
    const HWND button = TileControl(tile, kButtonId);
    ASSERT_TRUE(label && bar && button);
    EXPECT_EQ(GetParent(label), grid_);
    EXPECT_EQ(TextOf(label), "空闲");
    EXPECT_EQ(grid.TileText(tile, kNameId), "空闲");
    EXPECT_EQ(TextOf(button), "OK");
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageW(label, WM_GETFONT, 0, 0)), dialogFont);
    EXPECT_TRUE(IsWindowVisible(label));
  }
  EXPECT_FALSE(TileControl(3, kNameId));
  EXPECT_FALSE(TileControl(0, 99));

  grid.SetTileText(1, kNameId, "第二");
  const HWND secondLabel = TileControl(1, kNameId);
  const HWND thirdBar = TileControl(2, kBarId);
  grid.SetTileCount(1);
  EXPECT_EQ(grid.TileCount(), 1);
  EXPECT_FALSE(IsWindow(secondLabel));
  EXPECT_FALSE(IsWindow(thirdBar));
  EXPECT_EQ(grid.TileText(1, kNameId), "");

  // A tile made again starts from the template, not from what its predecessor showed.
  grid.SetTileCount(2);
  EXPECT_EQ(grid.TileText(1, kNameId), "空闲");

  grid.SetTileCount(-4);
  EXPECT_EQ(grid.TileCount(), 0);
}

TEST_F(TileGridTest, EachTileKeepsItsOwnTextsPositionsAndColours) {
  kit::TileGrid& grid = dialog_->grid;
  grid.SetTileCount(4);
  struct Case {
    int tile;
    std::string name;
    int position;
    int shown;  // the bar keeps to 0..100
    kit::Colour text, background;
  };
  const std::vector<Case> cases = {
      {0, "G: 0x76", 0, 0, 0xFFFFFF, 0x008000},
      {1, "H: 失败 & 拔出", 55, 55, 0xFFFF00, 0xC00000},
      {2, "sim:chip=0xF1", 150, 100, 0x000000, 0xFFD700},
      {3, "", -5, 0, 0x0000FF, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    grid.SetTileText(c.tile, kNameId, c.name);
    grid.SetTilePosition(c.tile, kBarId, c.position);
    grid.SetTileColours(c.tile, kResultId, c.text, c.background);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tile);
    EXPECT_EQ(grid.TileText(c.tile, kNameId), c.name);
    EXPECT_EQ(TextOf(TileControl(c.tile, kNameId)), c.name);
    EXPECT_EQ(grid.TilePosition(c.tile, kBarId), c.shown);
    EXPECT_EQ(SendMessageW(TileControl(c.tile, kBarId), PBM_GETPOS, 0, 0), c.shown);
    const Painted painted = ColoursFor(grid_, TileControl(c.tile, kResultId));
    EXPECT_EQ(painted.text, platform::win32::ColourRef(c.text));
    EXPECT_EQ(painted.brush, platform::win32::ColourRef(c.background));
    // The tile's other static text looks as the dialog's own do.
    EXPECT_EQ(ColoursFor(grid_, TileControl(c.tile, kNameId)).brush,
              platform::win32::ColourRef(kDialogStatic));
  }

  // New colours take the place of the old.
  grid.SetTileColours(1, kResultId, 0x000000, 0xFFFFFF);
  EXPECT_EQ(ColoursFor(grid_, TileControl(1, kResultId)).brush, RGB(0xFF, 0xFF, 0xFF));

  // What a control of its kind does not take, and tiles or ids that do not exist, change nothing.
  grid.SetTilePosition(0, kNameId, 40);
  EXPECT_EQ(grid.TilePosition(0, kNameId), 0);
  EXPECT_EQ(grid.TileText(0, kNameId), "G: 0x76");
  grid.SetTileColours(0, kBarId, 0xFF0000, 0xFF0000);
  grid.SetTileColours(0, kButtonId, 0xFF0000, 0xFF0000);
  EXPECT_NE(ColoursFor(grid_, TileControl(0, kButtonId)).brush, RGB(0xFF, 0, 0));
  grid.SetTileText(7, kNameId, "none");
  grid.SetTileText(0, 99, "none");
  grid.SetTilePosition(-1, kBarId, 10);
  EXPECT_EQ(grid.TileText(7, kNameId), "");
  EXPECT_EQ(grid.TilePosition(-1, kBarId), 0);
  EXPECT_EQ(grid.TileCount(), 4);

  // The tile calls on a control that is no grid do nothing.
  kit::Control& title = *dialog_->title.Get();
  title.SetTileCount(3);
  EXPECT_EQ(title.TileCount(), 0);
  EXPECT_EQ(title.TileText(0, kNameId), "");
}

// Where a control draws its text: the pixels unlike its top left corner's, as it paints itself
// into a bitmap of its size.
struct Drawn {
  COLORREF corner = 0;
  int left = -1, top = -1, right = -1, bottom = -1;  // the text's bounds; -1 when none
  int width = 0, height = 0;
};
Drawn DrawnBy(HWND control) {
  RECT client{};
  GetClientRect(control, &client);
  Drawn drawn;
  drawn.width = client.right;
  drawn.height = client.bottom;
  const HDC screen = GetDC(nullptr);
  const HDC dc = CreateCompatibleDC(screen);
  const HBITMAP bitmap = CreateCompatibleBitmap(screen, drawn.width, drawn.height);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  drawn.corner = GetPixel(dc, 0, 0);
  for (int y = 0; y < drawn.height; ++y) {
    for (int x = 0; x < drawn.width; ++x) {
      if (GetPixel(dc, x, y) == drawn.corner) continue;
      if (drawn.left < 0 || x < drawn.left) drawn.left = x;
      if (drawn.top < 0) drawn.top = y;
      drawn.right = std::max(drawn.right, x);
      drawn.bottom = y;
    }
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return drawn;
}

TEST_F(TileGridTest, AColouredTextStandsInTheMiddleOfItsBandClearOfItsEdge) {
  kit::TileGrid& grid = dialog_->grid;
  grid.SetTileCount(1);
  grid.SetTileText(0, kResultId, "失败：读回不符");
  grid.SetTileColours(0, kResultId, 0xFFFFFF, 0xC00000);
  const HWND result = TileControl(0, kResultId);
  const Drawn drawn = DrawnBy(result);
  EXPECT_EQ(drawn.corner, RGB(0xC0, 0, 0));
  ASSERT_GE(drawn.left, 0) << "no text drawn";
  // Half an average character clear of the left edge.
  const HDC dc = GetDC(result);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(result, WM_GETFONT, 0, 0)));
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(result, dc);
  EXPECT_GE(drawn.left, metrics.tmAveCharWidth / 2 + 1);
  // The line's cell in the middle of the band: the glyphs no further from it than the cell's
  // own leading.
  const int cellTop = (drawn.height - metrics.tmHeight) / 2;
  EXPECT_GE(drawn.top, cellTop);
  EXPECT_LE(drawn.bottom, cellTop + metrics.tmHeight);
  EXPECT_GT(drawn.top, 0);
  EXPECT_LT(drawn.bottom, drawn.height - 1);

  // New text is drawn the same way.
  grid.SetTileText(0, kResultId, "完成");
  EXPECT_GE(DrawnBy(result).left, metrics.tmAveCharWidth / 2 + 1);
}

TEST_F(TileGridTest, AStaticTextOfTheDialogTakesColoursOfItsOwn) {
  const HWND title = GetDlgItem(window_, kTitleId);
  EXPECT_EQ(ColoursFor(window_, title).brush, platform::win32::ColourRef(kDialogStatic));
  dialog_->title.SetColours(0xFFFFFF, 0xB22222);
  Painted painted = ColoursFor(window_, title);
  EXPECT_EQ(painted.text, RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(painted.brush, RGB(0xB2, 0x22, 0x22));
  dialog_->title.SetColours(0x000000, 0x00FF00);
  painted = ColoursFor(window_, title);
  EXPECT_EQ(painted.text, RGB(0, 0, 0));
  EXPECT_EQ(painted.brush, RGB(0, 0xFF, 0));

  // Only static texts take colours.
  std::shared_ptr<kit::Control> ok;
  OnWindowThread([&] { ok = dialog_->Window()->Item(kit::kIdOk); });
  ASSERT_TRUE(ok);
  ok->SetColours(0xFFFFFF, 0xB22222);
  EXPECT_EQ(ColoursFor(window_, GetDlgItem(window_, kit::kIdOk)).brush,
            platform::win32::ColourRef(kDialogStatic));
}

TEST_F(TileGridTest, TilesRunAcrossThenDownInDialogUnits) {
  dialog_->grid.SetTileCount(3);
  const POINT first = PlaceOf(TileControl(0, kNameId));
  const POINT second = PlaceOf(TileControl(1, kNameId));
  const POINT third = PlaceOf(TileControl(2, kNameId));
  // Converted as the dialog converts its own controls: one tile and one gap apart.
  RECT step{0, 0, kTile.cx + kTile.gap, kTile.cy + kTile.gap};
  MapDialogRect(window_, &step);
  RECT corner{kTile.gap + kTileControls[0].x, kTile.gap + kTileControls[0].y, 0, 0};
  MapDialogRect(window_, &corner);
  EXPECT_EQ(first.x, corner.left);
  EXPECT_EQ(first.y, corner.top);
  EXPECT_EQ(second.x - first.x, step.right);
  EXPECT_EQ(second.y, first.y);
  EXPECT_EQ(third.x, first.x);
  EXPECT_EQ(third.y - first.y, step.bottom);

  // Three tiles' width, but not the scroll bar's beside them: still two across, so that the
  // tiles need not move when a bar comes.
  RECT frame{}, client{}, gap{0, 0, kTile.gap, 0};
  GetWindowRect(grid_, &frame);
  GetClientRect(grid_, &client);
  MapDialogRect(window_, &gap);
  const int edges = (frame.right - frame.left) - client.right;
  const int threeAcross = edges + gap.right + 3 * step.right;
  const int height = frame.bottom - frame.top;
  SetWindowPos(grid_, nullptr, 0, 0, threeAcross + GetSystemMetrics(SM_CXVSCROLL) / 2, height,
               SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(PlaceOf(TileControl(2, kNameId)).x, first.x);

  // Wide enough with the bar's width: three across; the tiles move as the grid's size changes.
  SetWindowPos(grid_, nullptr, 0, 0, threeAcross + GetSystemMetrics(SM_CXVSCROLL), height,
               SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(PlaceOf(TileControl(2, kNameId)).y, first.y);
  EXPECT_EQ(PlaceOf(TileControl(2, kNameId)).x - first.x, 2 * step.right);
}

TEST_F(TileGridTest, MoreTilesThanFitScrollUpAndDown) {
  kit::TileGrid& grid = dialog_->grid;
  grid.SetTileCount(9);  // three rows of the smallest tiles: they fit
  EXPECT_FALSE(ScrollBarShown());
  const POINT top = PlaceOf(TileControl(0, kNameId));

  grid.SetTileCount(30);  // ten rows of the smallest tiles
  ASSERT_TRUE(ScrollBarShown());
  SCROLLINFO info = Scroll();
  EXPECT_GT(info.nMax + 1, static_cast<int>(info.nPage));
  EXPECT_EQ(info.nPos, 0);
  // The tiles stay where they were when the bar comes.
  EXPECT_EQ(PlaceOf(TileControl(0, kNameId)).x, top.x);

  SendMessageW(grid_, WM_VSCROLL, SB_BOTTOM, 0);
  info = Scroll();
  EXPECT_EQ(info.nPos, info.nMax + 1 - static_cast<int>(info.nPage));
  EXPECT_EQ(PlaceOf(TileControl(0, kNameId)).y, top.y - info.nPos);
  RECT client{};
  GetClientRect(grid_, &client);
  RECT last{};
  GetWindowRect(TileControl(29, kBarId), &last);
  MapWindowPoints(nullptr, grid_, reinterpret_cast<POINT*>(&last), 2);
  EXPECT_LE(last.bottom, client.bottom);
  EXPECT_GE(last.top, 0);

  // The wheel turned towards the person scrolls up, however the focus lies: through the dialog
  // to the grid under the pointer.
  const int bottom = info.nPos;
  RECT grid_area{};
  GetWindowRect(grid_, &grid_area);
  const LPARAM pointer = MAKELPARAM(grid_area.left + 5, grid_area.top + 5);
  SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), pointer);
  const int afterWheel = Scroll().nPos;
  EXPECT_LT(afterWheel, bottom);
  EXPECT_EQ(PlaceOf(TileControl(0, kNameId)).y, top.y - afterWheel);
  SendMessageW(grid_, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), pointer);
  EXPECT_GT(Scroll().nPos, afterWheel);
  SendMessageW(grid_, WM_VSCROLL, SB_TOP, 0);
  EXPECT_EQ(Scroll().nPos, 0);
  SendMessageW(grid_, WM_VSCROLL, SB_PAGEDOWN, 0);
  EXPECT_EQ(Scroll().nPos, static_cast<int>(Scroll().nPage));

  // Fewer tiles: back to the top, without a bar.
  SendMessageW(grid_, WM_VSCROLL, SB_BOTTOM, 0);
  grid.SetTileCount(9);
  EXPECT_FALSE(ScrollBarShown());
  EXPECT_EQ(PlaceOf(TileControl(0, kNameId)).y, top.y);
}

// The window a tile's controls lie on: the grid's child whose text is `name`.
HWND TileWindowNamed(HWND grid, const std::string& name) {
  return FindWindowExW(grid, nullptr, nullptr, platform::win32::Widen(name).c_str());
}

bool Encloses(HWND outer, HWND inner) {
  RECT a{}, b{};
  GetWindowRect(outer, &a);
  GetWindowRect(inner, &b);
  return a.left <= b.left && a.top <= b.top && b.right <= a.right && b.bottom <= a.bottom;
}

TEST_F(TileGridTest, EachTileIsAWindowNamedForAssistiveTechnology) {
  kit::TileGrid& grid = dialog_->grid;
  grid.SetTileCount(3);
  const std::vector<std::string> names = {"A1: done", "A3: failed: Read back error",
                                          "A4: 写入中 40%"};
  for (int tile = 0; tile < 3; ++tile) grid.SetTileAccessibleName(tile, names[tile]);
  for (int tile = 0; tile < 3; ++tile) {
    SCOPED_TRACE(tile);
    EXPECT_EQ(grid.TileAccessibleName(tile), names[tile]);
    const HWND window = TileWindowNamed(grid_, names[tile]);
    ASSERT_TRUE(window);
    EXPECT_EQ(TextOf(window), names[tile]);
    EXPECT_TRUE(GetWindowLongPtrW(window, GWL_STYLE) & WS_TABSTOP);
    EXPECT_TRUE(IsWindowVisible(window));
    // It stands around its own tile's controls.
    EXPECT_TRUE(Encloses(window, TileControl(tile, kNameId)));
    EXPECT_TRUE(Encloses(window, TileControl(tile, kButtonId)));
  }
  // A new name takes the old one's place; tiles that do not exist are ignored.
  grid.SetTileAccessibleName(1, "A3: done");
  EXPECT_EQ(grid.TileAccessibleName(1), "A3: done");
  EXPECT_TRUE(TileWindowNamed(grid_, "A3: done"));
  EXPECT_FALSE(TileWindowNamed(grid_, names[1]));
  grid.SetTileAccessibleName(5, "none");
  EXPECT_EQ(grid.TileAccessibleName(5), "");
  EXPECT_FALSE(TileWindowNamed(grid_, "none"));
  // The dialog's text of a tile that goes, goes with it.
  grid.SetTileCount(1);
  EXPECT_FALSE(TileWindowNamed(grid_, names[2]));
}

TEST_F(TileGridTest, TabTakesTheFocusFromTileToTileAndOn) {
  kit::TileGrid& grid = dialog_->grid;
  grid.SetTileCount(3);
  for (int tile = 0; tile < 3; ++tile) {
    grid.SetTileAccessibleName(tile, "T" + std::to_string(tile));
  }
  const HWND tiles[] = {TileWindowNamed(grid_, "T0"), TileWindowNamed(grid_, "T1"),
                        TileWindowNamed(grid_, "T2")};
  ASSERT_TRUE(tiles[0] && tiles[1] && tiles[2]);
  std::vector<HWND> focused;
  OnWindowThread([&] {
    SetFocus(tiles[0]);
    focused.push_back(GetFocus());
    for (int i = 0; i < 3; ++i) {
      // The key as the dialog's own message loop hands it on.
      MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
      IsDialogMessageW(window_, &tab);
      focused.push_back(GetFocus());
    }
  });
  ASSERT_EQ(focused.size(), 4u);
  EXPECT_EQ(focused[0], tiles[0]);
  EXPECT_EQ(focused[1], tiles[1]);
  EXPECT_EQ(focused[2], tiles[2]);
  // After the last tile the dialog's next control.
  EXPECT_EQ(focused[3], GetDlgItem(window_, kit::kIdOk));
  // And back.
  HWND previous = nullptr;
  OnWindowThread([&] { previous = GetNextDlgTabItem(window_, tiles[0], TRUE); });
  EXPECT_NE(previous, tiles[1]);
  OnWindowThread([&] { previous = GetNextDlgTabItem(window_, tiles[2], TRUE); });
  EXPECT_EQ(previous, tiles[1]);
}

TEST_F(TileGridTest, ManyTilesShrinkBeforeTheGridScrolls) {
  kit::TileGrid& grid = dialog_->grid;
  RECT full{0, 0, kTileControls[0].cx, kTileControls[0].cy};
  MapDialogRect(window_, &full);
  const auto widthOf = [](HWND control) {
    RECT rect{};
    GetWindowRect(control, &rect);
    return static_cast<int>(rect.right - rect.left);
  };
  const auto fontHeight = [](HWND control) {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font,
               &font);
    return std::abs(font.lfHeight);
  };
  grid.SetTileCount(4);  // they fit at their full size
  EXPECT_EQ(widthOf(TileControl(0, kNameId)), full.right);
  const int fullFont = fontHeight(TileControl(0, kNameId));

  // Four rows at full size, three of smaller tiles: smaller, and no bar.
  grid.SetTileCount(8);
  EXPECT_FALSE(ScrollBarShown());
  RECT client{};
  GetClientRect(grid_, &client);
  for (int tile = 0; tile < 8; ++tile) {
    SCOPED_TRACE(tile);
    const HWND label = TileControl(tile, kNameId);
    EXPECT_LT(widthOf(label), full.right);
    EXPECT_GE(widthOf(label), full.right * 6 / 10 - 1);
    EXPECT_LT(fontHeight(label), fullFont);
    RECT bar{};
    GetWindowRect(TileControl(tile, kBarId), &bar);
    MapWindowPoints(nullptr, grid_, reinterpret_cast<POINT*>(&bar), 2);
    EXPECT_LE(bar.bottom, client.bottom);
  }
  // The tiles stand closer: three across where two stood.
  RECT step{0, 0, kTile.cx + kTile.gap, 0};
  MapDialogRect(window_, &step);
  EXPECT_LT(PlaceOf(TileControl(1, kNameId)).x - PlaceOf(TileControl(0, kNameId)).x, step.right);
  EXPECT_EQ(PlaceOf(TileControl(2, kNameId)).y, PlaceOf(TileControl(0, kNameId)).y);

  // Back to a few: full size again.
  grid.SetTileCount(2);
  EXPECT_EQ(widthOf(TileControl(0, kNameId)), full.right);
  EXPECT_EQ(fontHeight(TileControl(0, kNameId)), fullFont);
}

// The station window's own dialog and tiles, its grid given the room a window of 1920 by 1040
// (a 1920x1080 screen less its taskbar) gives it.
class StationGridDialog final : public kit::DialogBase {
 public:
  using kit::DialogBase::DialogBase;
  bool OnInitDialog() override {
    BindControl(ui::IDC_STATION_TILES, grid);
    link = Window()->Link();
    shown.set_value(platform::win32::WindowHandleOf(Window()));
    return true;
  }
  kit::TileGrid grid;
  std::shared_ptr<kit::WindowLink> link;
  std::promise<HWND> shown;
};

TEST(StationTileGrid, ThirtyTwoTilesStandOnAFullHdScreenAndMoreShrinkBeforeItScrolls) {
  const std::unique_ptr<kit::WindowKit> kit =
      platform::win32::OpenWin32WindowKit(ui::DownloaderResources(), "Station tiles");
  StationGridDialog dialog(*kit, ui::IDD_STATION_DIALOG);
  std::future<HWND> shown = dialog.shown.get_future();
  std::promise<void> ended;
  std::thread thread([&] {
    dialog.DoModal();
    ended.set_value();
  });
  ASSERT_EQ(shown.wait_for(20s), std::future_status::ready);
  const HWND window = shown.get();
  const HWND grid = GetDlgItem(window, ui::IDC_STATION_TILES);
  ASSERT_TRUE(grid);
  // The grid stretches with the window both ways: as much larger as the window would be.
  RECT outer{}, frame{};
  GetWindowRect(window, &outer);
  GetWindowRect(grid, &frame);
  const int width = (frame.right - frame.left) + 1920 - (outer.right - outer.left);
  const int height = (frame.bottom - frame.top) + 1040 - (outer.bottom - outer.top);
  SetWindowPos(grid, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
  const auto barShown = [&] { return (GetWindowLongPtrW(grid, GWL_STYLE) & WS_VSCROLL) != 0; };

  dialog.grid.SetTileCount(32);
  EXPECT_EQ(dialog.grid.TileCount(), 32);
  EXPECT_FALSE(barShown()) << "a grid of " << width << "x" << height;
  // Some 42 fit at their full size; 100 stand there as smaller tiles.
  dialog.grid.SetTileCount(100);
  EXPECT_FALSE(barShown()) << "a grid of " << width << "x" << height;
  // More than fit even at their smallest (some 120): the grid scrolls.
  dialog.grid.SetTileCount(130);
  EXPECT_TRUE(barShown());

  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_EQ(ended.get_future().wait_for(20s), std::future_status::ready);
  thread.join();
}

TEST_F(TileGridTest, CallsFromSeveralThreadsAndFromTheWindowThreadAllLand) {
  kit::TileGrid& grid = dialog_->grid;
  grid.SetTileCount(2);
  auto writer = [&grid](int tile) {
    for (int i = 0; i <= 100; ++i) {
      grid.SetTileText(tile, kNameId,
                       "tile " + std::to_string(tile) + " step " + std::to_string(i));
      grid.SetTilePosition(tile, kBarId, i);
    }
  };
  std::thread first(writer, 0);
  std::thread second(writer, 1);
  first.join();
  second.join();
  EXPECT_EQ(grid.TileText(0, kNameId), "tile 0 step 100");
  EXPECT_EQ(grid.TileText(1, kNameId), "tile 1 step 100");
  EXPECT_EQ(grid.TilePosition(1, kBarId), 100);

  // On the window thread the calls run at once.
  int count = 0;
  std::string text;
  OnWindowThread([&] {
    grid.SetTileCount(5);
    grid.SetTileText(4, kResultId, "done");
    count = grid.TileCount();
    text = grid.TileText(4, kResultId);
  });
  EXPECT_EQ(count, 5);
  EXPECT_EQ(text, "done");
}

TEST_F(TileGridTest, AGridWithoutATileTemplateStaysEmpty) {
  kit::TileGrid empty;
  OnWindowThread([&] { dialog_->BindControl(kEmptyGridId, empty); });
  const HWND window = GetDlgItem(window_, kEmptyGridId);
  ASSERT_TRUE(window);
  SetWindowPos(window, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER);
  empty.SetTileCount(3);
  EXPECT_EQ(empty.TileCount(), 0);
  EXPECT_EQ(empty.TileText(0, kNameId), "");
  EXPECT_TRUE(IsWindow(window));
}

TEST_F(TileGridTest, OnceTheWindowHasEndedTheCallsDoNothing) {
  kit::TileGrid& grid = dialog_->grid;
  grid.SetTileCount(3);
  grid.SetTileText(0, kNameId, "before");
  ASSERT_TRUE(Close());
  EXPECT_FALSE(grid.WindowExists());
  grid.SetTileCount(6);
  grid.SetTileText(0, kNameId, "after");
  grid.SetTilePosition(0, kBarId, 50);
  grid.SetTileColours(0, kResultId, 0xFF0000, 0x00FF00);
  dialog_->title.SetColours(0xFF0000, 0x00FF00);
  EXPECT_EQ(grid.TileCount(), 0);
  EXPECT_EQ(grid.TileText(0, kNameId), "");
  EXPECT_EQ(grid.TilePosition(0, kBarId), 0);
}

}  // namespace
