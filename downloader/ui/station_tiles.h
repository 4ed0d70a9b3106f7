#pragma once
// What the station window shows of a player and of the whole station: the texts and colours of
// a player's tile, the line of the counts, the lines of the image files. Pure, so that both
// window back ends show the same and the tests read it without a window.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/window_kit.h"
#include "station/station.h"
#include "station/station_images.h"

namespace kma::ui {

// The colours of a tile's result line.
struct ResultColours {
  kit::Colour text = 0x000000;
  kit::Colour background = 0xF0F0F0;
  bool operator==(const ResultColours&) const = default;
};

inline constexpr ResultColours kDoneColours{0xFFFFFF, 0x1B7F2A};
inline constexpr ResultColours kFailedColours{0xFFFFFF, 0xC0231C};
inline constexpr ResultColours kPulledOutColours{0x000000, 0xF2A900};
inline constexpr ResultColours kRunningColours{0x000000, 0xBFD9F2};
inline constexpr ResultColours kQuietColours{0x202020, 0xE3E3E3};

// A player's tile.
struct TileView {
  std::string name;  // "G:  0x73": where it is, and its chip once known
  std::string step;  // the run's last status text, or why it is not written
  int percent = 0;   // the run's progress, 0 to 100
  std::string time;  // "用时 1:05   剩余 0:40": the run's time, and what is left while it runs
  std::string result;  // "完成", "失败：...", "中途拔出", ...
  ResultColours colours;
  std::string hint;  // "拔下后可写下一台" once done
  // What a screen reader says of the tile: "A3: failed: Read back error".
  std::string accessibleName;
  bool operator==(const TileView&) const = default;
};

// The tile of `row` at `now` (the station's clock).
TileView DescribeTile(const station::PlayerRow& row, std::chrono::steady_clock::time_point now);

// "1:05", "1:02:03": a run's time.
std::string DurationText(std::int64_t milliseconds);

// "完成 3   失败 1   进行中 2   每小时 45 台": the counts, and the players written per hour
// of the time `elapsed` the station has been at work (once one is done).
std::string CountsText(const station::Tally& tally, std::chrono::milliseconds elapsed);

// The time a station has been at work: the time in which a run went on. The per-hour rate is
// counted over it, so that it stays as it is while nothing runs (a break, a hub being changed).
class BusyClock {
 public:
  // Told at every redraw whether runs go on now.
  void Update(std::chrono::steady_clock::time_point now, bool running);
  std::chrono::milliseconds Busy(std::chrono::steady_clock::time_point now) const;

 private:
  std::chrono::steady_clock::duration total_{};
  bool running_ = false;
  std::chrono::steady_clock::time_point since_{};
};

// "UIT   KMA2700.uit   196,608 字节   SHA-256 1a2b3c4d5e6f": one line per image.
std::string ImageFilesText(const std::vector<station::ImageFileSummary>& images);

// "配方   line.recipe   SHA-256 1a2b3c4d5e6f   芯片 0x73, 0xF1": the recipe the files were
// checked against, by its digest, and the chips it allows.
std::string RecipeText(const station::Recipe& recipe);

}  // namespace kma::ui
