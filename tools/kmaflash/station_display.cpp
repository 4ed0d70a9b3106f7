/*
 * Turns station events, together with the player rows and the tally, into text: a table redrawn in
 * place on a terminal, plain lines, or one JSON object per event. The terminal display keeps a
 * copy of the latest rows and tally under its mutex, so that Redraw can paint them again between
 * events, and counts the lines it drew to find its way back to the top. Widths are measured in
 * terminal columns, not bytes, and cutting and wrapping go by whole UTF-8 characters.
 */
#include "tools/kmaflash/station_display.h"

#include <algorithm>

#include "tools/kmaflash/json_writer.h"
#include "tools/kmaflash/progress_line.h"

namespace kma::station {
namespace {

constexpr std::size_t kNameColumns = 12;
constexpr std::size_t kChipColumns = 8;
constexpr std::size_t kStepColumns = 26;

// Pads to `columns` as the terminal counts them.
std::string Pad(const std::string& text, std::size_t columns) {
  // Text that fills the column or runs past it is not cut but gets one blank, so neighbouring
  // fields never touch; later fields then move right.
  const std::size_t width = DisplayWidth(text);
  return width >= columns ? text + " " : text + std::string(columns - width, ' ');
}

// Draw passes withNote false when the note does not fit and prints it below the row instead. A
// negative secondsLeft means no estimate to show.
std::string Result(const PlayerRow& row, bool withNote) {
  std::string result = StateName(row.state);
  if (row.state == PlayerState::Running && row.secondsLeft >= 0) {
    result += ", " + tool::DurationText(std::chrono::seconds(row.secondsLeft)) + " left";
  }
  if (withNote && !row.note.empty()) result += ": " + row.note;
  if (row.writtenBefore) result += std::string(" (") + kWrittenBeforeText + ")";
  if (!row.present && row.state != PlayerState::Empty) result += " (unplugged)";
  if (row.state == PlayerState::Failed && row.needsWholeDownload) {
    result += std::string("; ") + kNeedsWholeDownloadText;
  }
  return result;
}

// Draw narrows this further: Finished text goes below the tally, and an event that belongs to a
// player shows in that player's row.
bool IsEventLine(StationEvent::Kind kind) {
  return kind == StationEvent::Refused || kind == StationEvent::Stopping ||
         kind == StationEvent::Finished || (kind == StationEvent::Message);
}

}  // namespace

namespace {

// The columns of the character at `i`, and where the next one begins.
std::size_t CharacterWidth(std::string_view utf8, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(utf8[i]);
  char32_t code = lead;
  std::size_t length = 1;
  // The lead byte gives the length and the top bits, each following byte six more: E4 BD A0
  // becomes 4, then 0x13D, then 0x4F60, which is in a wide range.
  if (lead >= 0xF0) {
    code = lead & 0x07;
    length = 4;
  } else if (lead >= 0xE0) {
    code = lead & 0x0F;
    length = 3;
  } else if (lead >= 0xC0) {
    code = lead & 0x1F;
    length = 2;
  }
  for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k) {
    code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
  }
  // Can pass the end when the text stops inside a character, so callers have to test i with < and
  // not with !=.
  i += length;
  // CJK, Hangul, full-width forms: two columns.
  const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                    (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                    (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                    (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x20000 && code <= 0x3FFFD);
  return wide ? 2 : 1;
}

}  // namespace

std::size_t DisplayWidth(std::string_view utf8) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) width += CharacterWidth(utf8, i);
  return width;
}

// A two-column character that would only half fit is left out, so the result may be a column
// short, or empty when the first character is already too wide.
std::string CutToWidth(const std::string& utf8, std::size_t columns) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t start = i;
    width += CharacterWidth(utf8, i);
    if (width > columns) return utf8.substr(0, start);
  }
  return utf8;
}

// The percent is right-aligned to three places, 7 as "  7%"; the min keeps the unsigned
// subtraction from wrapping on a longer number.
std::string FormatRow(const PlayerRow& row, bool withNote) {
  const std::string percent = std::to_string(row.percent);
  return Pad(row.name, kNameColumns) + Pad(row.chip.empty() ? "-" : row.chip, kChipColumns) +
         Pad(row.step.empty() ? "-" : row.step, kStepColumns) +
         std::string(3 - std::min<std::size_t>(3, percent.size()), ' ') + percent + "%  " +
         Result(row, withNote);
}

// "flash read failed" in 12 columns is first cut to "flash read f"; the cut falls inside a word,
// so the line goes back to the blank at 10 and "failed" starts the next one. In 10 columns the cut
// meets the blank itself, which is dropped.
std::vector<std::string> WrapToWidth(const std::string& utf8, std::size_t columns) {
  std::vector<std::string> lines;
  std::string rest = utf8;
  while (!rest.empty()) {
    std::string line = CutToWidth(rest, std::max<std::size_t>(columns, 1));
    // Each pass has to take at least one character, or the loop would not end.
    if (line.empty()) {  // a character wider than the room: it goes alone
      std::size_t next = 0;
      CharacterWidth(rest, next);
      line = rest.substr(0, next);
    }
    std::size_t taken = line.size();
    // Between words where the line has a blank and a word goes on past it.
    if (taken < rest.size() && rest[taken] != ' ') {
      // A blank at position 0 is no place to break: it would give an empty line.
      if (const auto blank = line.rfind(' '); blank != std::string::npos && blank > 0) {
        line.resize(blank);
        taken = blank + 1;
      }
    } else if (taken < rest.size()) {
      ++taken;  // the blank the line ends at
    }
    rest.erase(0, taken);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<std::string> HeaderLines(const std::vector<ImageFileSummary>& images,
                                     const Recipe* recipe) {
  std::vector<std::string> lines;
  for (const ImageFileSummary& image : images) {
    std::string line =
        Pad(image.kind, 6) + Pad(image.name, 22) + std::to_string(image.bytes) + " bytes";
    if (!image.sha256.empty()) line += "  SHA-256 " + image.sha256.substr(0, 12);
    lines.push_back(std::move(line));
  }
  if (recipe) {
    std::string line = "recipe " + recipe->path + "  SHA-256 " + recipe->digest.substr(0, 12);
    if (!recipe->chips.empty()) line += "  chips " + ChipListText(recipe->chips);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string FormatTally(const Tally& tally) {
  return "done " + std::to_string(tally.done) + ", failed " + std::to_string(tally.failed) +
         ", running " + std::to_string(tally.running);
}

std::string EventJson(const StationEvent& event, const std::vector<PlayerRow>& rows,
                      const Tally& tally) {
  tool::JsonObject object;
  object.String("event", EventName(event.kind));
  // Events of the station as a whole have no player. The cases below that read rows[event.line] do
  // so unchecked, so those kinds must come with a valid line.
  if (event.line >= 0 && event.line < static_cast<int>(rows.size())) {
    object.String("player", rows[event.line].name);
  }
  switch (event.kind) {
    case StationEvent::Arrived:
      object.String("device", event.text);
      if (!rows[event.line].port.empty()) object.String("port", rows[event.line].port);
      if (!rows[event.line].label.empty()) object.String("label", rows[event.line].label);
      break;
    case StationEvent::Identified:
      object.String("chip", event.text);
      if (rows[event.line].writtenBefore) object.Bool("writtenBefore", true);
      break;
    case StationEvent::Progress:
      object.Number("percent", event.number);
      if (rows[event.line].secondsLeft >= 0) {
        object.Number("secondsLeft", rows[event.line].secondsLeft);
      }
      break;
    case StationEvent::Ended:
      // number is in milliseconds here, 12345 giving 12.345 seconds, while for Progress it is the
      // percent.
      object.String("result", event.text).Real("seconds", event.number / 1000.0);
      if (!rows[event.line].note.empty()) object.String("message", rows[event.line].note);
      if (rows[event.line].needsWholeDownload) object.String("next", kNeedsWholeDownloadText);
      break;
    case StationEvent::Finished:
      object.Number("done", tally.done)
          .Number("failed", tally.failed)
          .Number("running", tally.running);
      if (!event.text.empty()) object.String("reason", event.text);
      break;
    case StationEvent::Started:
      if (rows[event.line].writtenBefore) object.Bool("writtenBefore", true);
      break;
    case StationEvent::Left:
      break;
    default:
      if (!event.text.empty()) object.String("text", event.text);
      break;
  }
  return object.Text();
}

std::size_t ShownPlayerLines(std::size_t players, int lines) {
  // The tally, a spare line for the cursor, and the line that sums up what was left out.
  if (lines <= 0) return players;
  // With 10 lines there is room for 8: 8 players all show, but of 12 only 7 do, since the summary
  // line takes the eighth place. Tally and cursor fill the other two.
  const auto room = static_cast<std::size_t>(std::max(lines - 2, 1));
  return players <= room ? players : room - 1;
}

std::string LeftOutLine(const std::vector<PlayerRow>& rows, std::size_t from) {
  int counts[kPlayerStateCount] = {};
  for (std::size_t i = from; i < rows.size(); ++i) ++counts[static_cast<int>(rows[i].state)];
  std::string line = "... " + std::to_string(rows.size() - from) + " more:";
  bool first = true;
  // This list sets the order of the summary. A state absent from it would count in the total but
  // not be named.
  for (const PlayerState state :
       {PlayerState::Running, PlayerState::Waiting, PlayerState::Identifying, PlayerState::Done,
        PlayerState::Failed, PlayerState::Ignored, PlayerState::InUse, PlayerState::NotOurs,
        PlayerState::Empty}) {
    const int n = counts[static_cast<int>(state)];
    if (n == 0) continue;
    line += std::string(first ? " " : ", ") + std::to_string(n) + " " + StateName(state);
    first = false;
  }
  return line;
}

void TerminalDisplay::Show(const StationEvent& event, const std::vector<PlayerRow>& rows,
                           const Tally& tally) {
  std::lock_guard lock(mutex_);
  // Copied, because Redraw may need them after the caller's rows have changed.
  rows_ = rows;
  tally_ = tally;
  Draw(event);
  finished_ = event.kind == StationEvent::Finished;
}

void TerminalDisplay::Redraw() {
  std::lock_guard lock(mutex_);
  // Before the first table there is nothing to repaint, and after the last one the cursor has left
  // it.
  if (finished_ || linesDrawn_ == 0) return;
  // An event that adds no line of its own: the table alone.
  Draw(StationEvent{StationEvent::Progress, -1, {}, 0});
}

// The caller holds mutex_. A size of 0 means unknown: nothing is cut and every row is shown.
void TerminalDisplay::Draw(const StationEvent& event) {
  const std::vector<PlayerRow>& rows = rows_;
  const Tally& tally = tally_;
  const auto [columns, lines] = size_ ? size_() : std::pair{0, 0};
  columns_ = columns;
  // Back to the top of the table drawn last, then everything again over it; what is left below
  // a table that has shrunk is cleared.
  if (linesDrawn_ > 0) std::fprintf(out_, "\033[%dA\r", linesDrawn_);
  int drawn = 0;
  // Written over the old table's top and not counted in drawn, so the next redraw starts below it
  // and the message stays in the scrollback.
  if (IsEventLine(event.kind) && event.kind != StationEvent::Finished && event.line < 0) {
    Line(event.text);
  }
  for (const std::string& line : header_) {
    Line(line);
    ++drawn;
  }
  // The floor of 3 keeps a tall header from bringing this to 0, which ShownPlayerLines would take
  // as unknown height.
  const int tableLines = lines > 0 ? std::max(lines - static_cast<int>(header_.size()), 3) : 0;
  const std::size_t shown = ShownPlayerLines(rows.size(), tableLines);
  // The same limit as in Line, so a row that passes this test is not cut there.
  const std::size_t room = columns_ > 1 ? static_cast<std::size_t>(columns_ - 1) : 0;
  for (std::size_t i = 0; i < shown; ++i) {
    const std::string row = FormatRow(rows[i]);
    if (room == 0 || rows[i].note.empty() || DisplayWidth(row) <= room) {
      Line(row);
      ++drawn;
      continue;
    }
    // Too narrow for the reason: it goes below the row, on lines of its own, never cut.
    Line(FormatRow(rows[i], false));
    ++drawn;
    for (const std::string& part :
         WrapToWidth(std::string(StateName(rows[i].state)) + ": " + rows[i].note,
                     room > 2 ? room - 2 : 1)) {
      Line("  " + part);
      ++drawn;
    }
  }
  if (shown < rows.size()) {
    Line(LeftOutLine(rows, shown));
    ++drawn;
  }
  Line(FormatTally(tally));
  ++drawn;
  // Each line clears only its own remainder, so the rows left under a shorter table are wiped from
  // the cursor down.
  if (drawn < linesDrawn_) std::fprintf(out_, "\033[J");
  linesDrawn_ = drawn;
  if (event.kind == StationEvent::Finished && !event.text.empty()) {
    std::fprintf(out_, "%s\n", event.text.c_str());
    // The cursor is now below the closing text, so moving up by the table's height would land on
    // the wrong line.
    linesDrawn_ = 0;
  }
  std::fflush(out_);
}

void TerminalDisplay::Line(const std::string& text) {
  // One column spare: a line that fills the last column moves some terminals to the next.
  const std::string shown =
      columns_ > 1 ? CutToWidth(text, static_cast<std::size_t>(columns_ - 1)) : text;
  // Clearing to the line's end removes what a longer text left there at the last redraw.
  std::fprintf(out_, "%s\033[K\n", shown.c_str());
}

void LineDisplay::Show(const StationEvent& event, const std::vector<PlayerRow>& rows,
                       const Tally& tally) {
  if (event.kind == StationEvent::Progress) return;  // the status texts tell the steps
  if (event.kind == StationEvent::Finished) {
    // Progress was not printed along the way, so the final state of each player is listed here.
    for (const PlayerRow& row : rows) std::fprintf(out_, "%s\n", FormatRow(row).c_str());
    std::fprintf(out_, "%s\n", FormatTally(tally).c_str());
    if (!event.text.empty()) std::fprintf(out_, "%s\n", event.text.c_str());
  } else if (event.line >= 0) {
    std::string line = rows[event.line].name + ": " + EventName(event.kind);
    if (!event.text.empty()) line += " " + event.text;
    if (event.kind == StationEvent::Ended && rows[event.line].needsWholeDownload) {
      line += std::string("; ") + kNeedsWholeDownloadText;
    }
    std::fprintf(out_, "%s\n", line.c_str());
  } else {
    std::fprintf(out_, "%s\n", event.text.c_str());
  }
  std::fflush(out_);
}

void JsonDisplay::Show(const StationEvent& event, const std::vector<PlayerRow>& rows,
                       const Tally& tally) {
  std::fprintf(out_, "%s\n", EventJson(event, rows, tally).c_str());
  // Flushed per event, since output to a pipe is otherwise held back until the buffer fills.
  std::fflush(out_);
}

}  // namespace kma::station
