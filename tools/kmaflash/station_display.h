#pragma once
// How a station shows itself: a table redrawn in place on a terminal, one line per event
// otherwise, or one JSON object per event (--json).

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tools/kmaflash/station_core.h"

namespace kma::station {

// The columns a text takes on a terminal: wide (East Asian) characters take two.
std::size_t DisplayWidth(std::string_view utf8);

// The text cut to at most `columns` columns, whole characters only.
std::string CutToWidth(const std::string& utf8, std::size_t columns);

// A player's line: its name, chip, step, percent and result.
std::string FormatRow(const PlayerRow& row);
std::string FormatTally(const Tally& tally);

// The event as one JSON object, on one line.
std::string EventJson(const StationEvent& event, const std::vector<PlayerRow>& rows,
                      const Tally& tally);

class TerminalDisplay final : public StationDisplay {
 public:
  // Lines are cut to `columns` (0: not at all): a line that wrapped would throw the redrawing off.
  TerminalDisplay(std::FILE* out, int columns) : out_(out), columns_(columns) {}
  void Show(const StationEvent& event, const std::vector<PlayerRow>& rows,
            const Tally& tally) override;

 private:
  void Line(const std::string& text);

  std::FILE* out_;
  int columns_;
  int linesDrawn_ = 0;
};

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
