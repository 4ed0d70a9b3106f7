#pragma once
// How a station shows itself: a table redrawn in place on a terminal, one line per event
// otherwise, or one JSON object per event (--json).

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "station/station.h"
#include "station/station_images.h"

namespace kma::station {

// The columns a text takes on a terminal: wide (East Asian) characters take two.
std::size_t DisplayWidth(std::string_view utf8);

// The text cut to at most `columns` columns, whole characters only.
std::string CutToWidth(const std::string& utf8, std::size_t columns);

// A player's line: its name, chip, step, percent and result (without the note, the reason of a
// failure say, when `withNote` is false).
std::string FormatRow(const PlayerRow& row, bool withNote = true);

// The text cut into lines of at most `columns` columns (at least one character a line), between
// words where it can, whole characters always: a reason that must be read whole on a narrow
// terminal.
std::vector<std::string> WrapToWidth(const std::string& utf8, std::size_t columns);

// The lines above a station's table while it runs: the images every run writes, and the recipe
// they were checked against.
std::vector<std::string> HeaderLines(const std::vector<ImageFileSummary>& images,
                                     const Recipe* recipe);
std::string FormatTally(const Tally& tally);

// The event as one JSON object, on one line.
std::string EventJson(const StationEvent& event, const std::vector<PlayerRow>& rows,
                      const Tally& tally);

class TerminalDisplay final : public StationDisplay {
 public:
  // The terminal's size now: columns and lines, 0 where unknown. Asked again at every redraw,
  // so that the table follows a resized terminal.
  using TerminalSize = std::function<std::pair<int, int>()>;

  // Lines are cut to `columns` (0: not at all): a line that wrapped would throw the redrawing off.
  TerminalDisplay(std::FILE* out, int columns)
      : TerminalDisplay(out, [columns] {
          return std::pair{columns, 0};
        }) {}
  TerminalDisplay(std::FILE* out, TerminalSize size) : out_(out), size_(std::move(size)) {}
  void Show(const StationEvent& event, const std::vector<PlayerRow>& rows,
            const Tally& tally) override;
  // Lines drawn above the table at every redraw (HeaderLines); none by default.
  void SetHeader(std::vector<std::string> lines) {
    std::lock_guard lock(mutex_);
    header_ = std::move(lines);
  }
  // Draws the last table again at the terminal's size now (after the terminal was resized);
  // nothing once the station has finished. Any thread.
  void Redraw();

 private:
  void Draw(const StationEvent& event);
  void Line(const std::string& text);

  std::mutex mutex_;
  std::vector<PlayerRow> rows_;
  std::vector<std::string> header_;
  Tally tally_;
  bool finished_ = false;

  std::FILE* out_;
  TerminalSize size_;
  int columns_ = 0;
  int linesDrawn_ = 0;
};

// The player lines a table of `lines` terminal lines shows (0: all of them): the table keeps
// within the terminal, with the tally and a line that sums up the players left out.
std::size_t ShownPlayerLines(std::size_t players, int lines);
// "... 3 more: 1 running, 2 done": the players a table left out.
std::string LeftOutLine(const std::vector<PlayerRow>& rows, std::size_t from);

class LineDisplay final : public StationDisplay {
 public:
  explicit LineDisplay(std::FILE* out) : out_(out) {}
  void Show(const StationEvent& event, const std::vector<PlayerRow>& rows,
            const Tally& tally) override;

 private:
  std::FILE* out_;
};

class JsonDisplay final : public StationDisplay {
 public:
  explicit JsonDisplay(std::FILE* out) : out_(out) {}
  void Show(const StationEvent& event, const std::vector<PlayerRow>& rows,
            const Tally& tally) override;

 private:
  std::FILE* out_;
};

}  // namespace kma::station
