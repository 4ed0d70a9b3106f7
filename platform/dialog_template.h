#pragma once
// Dialogs, strings and icons as data: what a program hands to its window kit once, and what
// every back end builds its windows from. Positions and sizes are in dialog units of the
// template's font (a quarter of its average character width across, an eighth of its height
// down), so a dialog keeps its proportions with any font and screen.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kma::kit {

// Identifiers of the standard buttons; a dialog ends with one of them when nothing else says.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

enum class ControlKind : std::uint8_t {
  PushButton,
  DefaultPushButton,  // the button that Enter presses
  StaticText,
  GroupBox,
  ProgressBar,
  Icon,      // shows the icon resource `iconId` at its natural size
  TileGrid,  // a scrolling grid of tiles, each made of the controls of `tile`
};

// Control style bits.
enum ControlStyle : std::uint32_t {
  kTabStop = 1u << 0,
  kDisabled = 1u << 1,        // starts disabled
  kBorder = 1u << 2,          // a thin frame around the control
  kNoPrefix = 1u << 3,        // static text: '&' is shown, not taken for a mnemonic
  kCaptionCentred = 1u << 4,  // group box: the caption sits in the middle of the top edge
};

// Dialog style bits.
enum DialogStyle : std::uint32_t {
  kCaption = 1u << 0,
  kSystemMenu = 1u << 1,  // a window menu (with a close item) and a close box
  kMinimizeBox = 1u << 2,
  kModalFrame = 1u << 3,  // a fixed-size frame
  kVisible = 1u << 4,
  kAppWindow = 1u << 5,  // shown in the task bar
  // A sizing frame and a maximise box: controls that reach the right edge grow with the
  // window's width, a tile grid with its height too. The template's size is the least.
  kResizable = 1u << 6,
};

struct TileTemplate;

struct ControlTemplate {
  int id = -1;  // -1: a control nobody addresses
  ControlKind kind = ControlKind::StaticText;
  std::string_view text;             // UTF-8; '&' marks the mnemonic letter, "&&" is one '&'
  int x = 0, y = 0, cx = 0, cy = 0;  // dialog units, from the client area's top left corner
  std::uint32_t style = 0;
  int iconId = 0;                      // ControlKind::Icon only
  const TileTemplate* tile = nullptr;  // ControlKind::TileGrid only
};

// One tile of a tile grid: its size and its controls, placed from the tile's top left corner
// (dialog units). A grid lays its tiles out left to right and top to bottom, as many across as
// its width takes, `gap` apart, and scrolls up and down when they do not fit its height. The
// controls' ids name them within a tile; every tile has its own copy of each.
struct TileTemplate {
  int cx = 0, cy = 0;
  int gap = 0;
  std::span<const ControlTemplate> controls;
};

struct DialogTemplate {
  int id = 0;
  std::string_view caption;
  std::string_view fontFace;
  int pointSize = 9;
  int cx = 0, cy = 0;  // size of the client area, dialog units
  std::uint32_t style = 0;
  // In tab order; a control lies beneath those listed before it.
  std::span<const ControlTemplate> controls;
};

struct StringEntry {
  int id = 0;
  std::string_view text;  // UTF-8
};

// One picture of an icon, as a PNG file.
struct IconImage {
  int size = 0;  // width and height in pixels
  std::span<const std::uint8_t> png;
};

struct IconResource {
  int id = 0;
  std::span<const IconImage> images;  // smallest first
};

// Everything a program's windows are made of.
struct Resources {
  std::span<const DialogTemplate> dialogs;
  std::span<const StringEntry> strings;
  std::span<const IconResource> icons;
};

// The entry with `id`, or null when there is none.
constexpr const DialogTemplate* FindDialog(const Resources& resources, int id) {
  for (const DialogTemplate& dialog : resources.dialogs) {
    if (dialog.id == id) return &dialog;
  }
  return nullptr;
}

constexpr const IconResource* FindIcon(const Resources& resources, int id) {
  for (const IconResource& icon : resources.icons) {
    if (icon.id == id) return &icon;
  }
  return nullptr;
}

// The string with `id`; empty when there is none.
inline std::string LoadString(const Resources& resources, int id) {
  for (const StringEntry& entry : resources.strings) {
    if (entry.id == id) return std::string(entry.text);
  }
  return {};
}

}  // namespace kma::kit
