#pragma once
// A scrolling grid of tiles on Win32: a child window class whose window holds, for each tile,
// its own copy of a tile template's controls (the system's Static, Button and
// msctls_progress32), placed in dialog units of the dialog it lies on and drawn in that dialog's
// font. Tiles run left to right and top to bottom, as many across as the width takes with the
// vertical scroll bar's width kept free, `gap` apart, each on a framed window of its own that
// takes the focus in turn and carries the tile's accessible name. When they do not fit the
// grid's height the tiles and their fonts shrink, down to 0.6 of their size; past that the grid
// scrolls up and down (scroll bar and mouse wheel). Window thread only.

#include "platform/win32/win32_window_kit.h"

namespace kma::platform::win32 {

inline constexpr wchar_t kTileGridClass[] = L"KmaTileGrid";

// Registers the window class for the process; once it is registered this does nothing.
void RegisterTileGridClass(HINSTANCE module);

// True for a window of the class.
bool IsTileGrid(HWND window);

// Tiles are made from `tile` from now on; it must outlive the window. Its sizes are converted
// with the base units of the grid's parent dialog.
void AttachTileTemplate(HWND grid, const kit::TileTemplate& tile);

// Makes or removes tiles (those past `count`) and lays the grid out again.
void SetTileCount(HWND grid, int count);
int TileCount(HWND grid);

struct TileControl {
  HWND window = nullptr;  // null when the tile or the id does not exist
  kit::ControlKind kind = kit::ControlKind::StaticText;
};
// The control with `id` of tile `tile` (from 0).
TileControl FindTileControl(HWND grid, int tile, int id);

// The window tile `tile` (from 0) lies on; null when the tile does not exist. It takes the focus
// in turn (Tab) and its text is the tile's accessible name.
HWND TileWindow(HWND grid, int tile);

// Colours of its own for the tile control `control`, a static text.
void SetTileControlColours(HWND grid, HWND control, kit::Colour text, kit::Colour background);

}  // namespace kma::platform::win32
