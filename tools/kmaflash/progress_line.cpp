/*
 * Composes a line of progress text that fits a number of terminal columns. ProgressLine builds the
 * part after the bar first, measures it with DisplayColumns and gives the bar what is left; when
 * that is too little, CutToColumns shortens the text instead. Measuring and cutting both step
 * through the UTF-8 with CodePoint and CodePointColumns, so they agree on how wide a character is.
 */
#include "tools/kmaflash/progress_line.h"

#include <algorithm>
#include <cstdint>

namespace kma::tool {
namespace {

constexpr char kStatusPrefix[] = "状态：";
constexpr int kWidestBar = 40;
constexpr int kNarrowestBar = 10;
constexpr int kDefaultColumns = 80;

// The code point that starts at text[at], and the bytes it takes.
std::uint32_t CodePoint(const std::string& text, std::size_t at, std::size_t& bytes) {
  const auto lead = static_cast<unsigned char>(text[at]);
  // The high bits of the lead byte give the length: 110 means two bytes, 1110 three, 11110 four. A
  // stray continuation byte, or a sequence the text ends in the middle of, counts as one byte, so
  // callers always advance and never read past the end.
  bytes = lead < 0x80 ? 1 : lead >> 5 == 0x6 ? 2 : lead >> 4 == 0xE ? 3 : lead >> 3 == 0x1E ? 4 : 1;
  if (at + bytes > text.size()) bytes = 1;
  if (bytes == 1) return lead;
  // The mask drops the length bits. For three bytes it is 0x7F >> 3 = 0x0F, so E7 8A B6 gives
  // 0x72B6.
  std::uint32_t cp = lead & (0x7F >> bytes);
  for (std::size_t i = 1; i < bytes; ++i)
    cp = cp << 6 | (static_cast<unsigned char>(text[at + i]) & 0x3F);
  return cp;
}

int CodePointColumns(std::uint32_t cp) {
  // CJK, Hangul and the full-width forms take two columns.
  const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The longest head of text that takes at most `columns` columns, cut between characters.
std::string CutToColumns(const std::string& text, int columns) {
  int used = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t bytes = 1;
    const int width = CodePointColumns(CodePoint(text, at, bytes));
    // A wide character that would cross the limit is left out whole, so the result may be a column
    // short: of two wide characters, three columns hold one.
    if (used + width > columns) break;
    used += width;
    at += bytes;
  }
  return text.substr(0, at);
}

}  // namespace

int DisplayColumns(const std::string& text) {
  int columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t bytes = 1;
    columns += CodePointColumns(CodePoint(text, at, bytes));
    at += bytes;
  }
  return columns;
}

std::string DurationText(std::chrono::seconds duration) {
  // A negative duration is shown as "0 s". At most two units are printed: 3599 gives "59 min 59
  // s", and 7380 gives "2 h 03 min" with seconds dropped.
  const std::int64_t total = std::max<std::int64_t>(0, duration.count());
  auto twoDigits = [](std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  if (total < 60) return std::to_string(total) + " s";
  if (total < 3600) return std::to_string(total / 60) + " min " + twoDigits(total % 60) + " s";
  return std::to_string(total / 3600) + " h " + twoDigits(total % 3600 / 60) + " min";
}

std::string ProgressLine(int percent, int step, int steps, const std::string& status, int columns,
                         const std::string& detail) {
  const int room = (columns > 0 ? columns : kDefaultColumns) - 1;
  std::string text = status;
  // sizeof counts the closing zero of the array too, hence the - 1. This needs kStatusPrefix to
  // stay an array; for a pointer it would give the pointer's size.
  if (text.rfind(kStatusPrefix, 0) == 0) text.erase(0, sizeof kStatusPrefix - 1);
  // Above 100 the filled part would be longer than the bar, and the negative remainder would turn
  // into a huge string length.
  percent = std::clamp(percent, 0, 100);
  // Padding the number to three places keeps the text after it from shifting as the percent grows.
  std::string tail =
      (percent < 100 ? percent < 10 ? "  " : " " : "") + std::to_string(percent) + "%";
  if (steps > 0 && step > 0) tail += "  " + std::to_string(step) + "/" + std::to_string(steps);
  if (!detail.empty()) tail += "  " + detail;
  if (!text.empty()) tail += " " + text;

  // "[" bar "] " before the tail.
  const int bar = std::min(kWidestBar, room - 3 - DisplayColumns(tail));
  // At 80 columns the room is 79: a tail of 30 columns leaves 46, held to 40, while a tail of 70
  // leaves 6, too few for a bar.
  if (bar >= kNarrowestBar) {
    // Rounds down, so the bar is full only at 100: with 40 places, 42 percent fills 16 and 99
    // percent fills 39.
    const int filled = percent * bar / 100;
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(bar - filled), ' ') + "] " + tail;
  }
  return CutToColumns(tail, room);
}

}  // namespace kma::tool
