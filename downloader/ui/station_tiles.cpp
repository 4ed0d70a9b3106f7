#include "downloader/ui/station_tiles.h"

#include <cstdio>
#include <filesystem>

namespace kma::ui {
namespace {

constexpr char kIdentifying[] = "正在识别…";
constexpr char kWaiting[] = "等待写入";
constexpr char kRunning[] = "正在写入";
constexpr char kDone[] = "完成";
constexpr char kFailed[] = "失败";
constexpr char kPulledOut[] = "中途拔出";
constexpr char kNotWritten[] = "不写入";
constexpr char kInUse[] = "被其他程序占用";
constexpr char kEmptySlot[] = "空位";
constexpr char kNotOurs[] = "非本工位，不写入";
constexpr char kUnplugToWriteNext[] = "拔下后可写下一台";
constexpr char kUnplugged[] = "已拔下，可插入下一台";
// A run that wrote and failed: the player holds no whole download and cannot be used until one
// is written; plugged in again, it is written once more.
constexpr char kNeedsWholeDownload[] = "须完整写入才能使用：请重新插入，再写一次";
constexpr char kWriteAgain[] = "须重新写入";
constexpr char kWriteAgainUnplugged[] = "须重新写入，已拔下";
constexpr char kTimeTaken[] = "用时 ";
constexpr char kTimeLeft[] = "   剩余 ";

// 1234567 -> "1,234,567"
std::string Grouped(std::int64_t value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Goes from right to left, so a comma put in does not shift the places still to come: 1234567
  // gets one at 4, then at 1. Stopping at 0 keeps 123 from becoming ",123".
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) {
    digits.insert(static_cast<std::size_t>(at), ",");
  }
  return value < 0 ? "-" + digits : digits;
}

}  // namespace

std::string DurationText(std::int64_t milliseconds) {
  const std::int64_t seconds = milliseconds < 0 ? 0 : milliseconds / 1000;
  char text[32];
  if (seconds >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
  }
  return text;
}

TileView DescribeTile(const station::PlayerRow& row, std::chrono::steady_clock::time_point now) {
  using station::PlayerState;
  TileView tile;
  tile.name = row.name + (row.chip.empty() ? "" : "  " + row.chip);
  tile.step = row.step;
  tile.percent = row.percent;
  const bool ran = row.runStarted != std::chrono::steady_clock::time_point{};
  if (row.runMilliseconds >= 0) {
    tile.time = kTimeTaken + DurationText(row.runMilliseconds);
  } else if (ran && row.state == PlayerState::Running) {
    tile.time =
        kTimeTaken +
        DurationText(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - row.runStarted).count());
    // Once the pace of the run's requests is known: how long its requests still take.
    if (row.secondsLeft >= 0) tile.time += kTimeLeft + DurationText(row.secondsLeft * 1000);
  }
  tile.colours = kQuietColours;
  switch (row.state) {
    case PlayerState::Identifying:
      tile.result = kIdentifying;
      break;
    case PlayerState::Ignored:
      tile.result = kNotWritten;
      tile.step = row.note;
      break;
    case PlayerState::InUse:
      tile.result = kInUse;
      tile.step = row.note;
      break;
    case PlayerState::Waiting:
      tile.result = kWaiting;
      break;
    case PlayerState::Running:
      tile.result = kRunning;
      tile.colours = kRunningColours;
      break;
    case PlayerState::Done:
      tile.result = kDone;
      tile.colours = kDoneColours;
      tile.hint = row.present ? kUnplugToWriteNext : kUnplugged;
      break;
    case PlayerState::Empty:
      tile.result = kEmptySlot;
      tile.step = row.port;
      break;
    case PlayerState::NotOurs:
      tile.result = kNotOurs;
      tile.step = row.note;
      break;
    case PlayerState::Failed:
      if (row.pulledOut) {
        tile.result = kPulledOut;
        tile.colours = kPulledOutColours;
      } else {
        tile.result = std::string(kFailed) + (row.note.empty() ? "" : "：" + row.note);
        tile.colours = kFailedColours;
      }
      // Its flash is not whole: it stays marked until another player takes its place. A run
      // that wrote and failed left it unusable until a whole download is written.
      if (row.needsWholeDownload) {
        tile.hint = kNeedsWholeDownload;
      } else {
        tile.hint = row.present ? kWriteAgain : kWriteAgainUnplugged;
      }
      break;
  }
  tile.accessibleName = row.name + ": " + station::StateName(row.state) +
                        (row.note.empty() ? "" : ": " + row.note) +
                        (row.writtenBefore ? std::string(", ") + station::kWrittenBeforeText : "");
  // Marked whatever its state: the operator looks at it before it leaves the line.
  if (row.writtenBefore) {
    tile.hint = tile.hint.empty() ? station::kWrittenBeforeText
                                  : std::string(station::kWrittenBeforeText) + "   " + tile.hint;
  }
  return tile;
}

std::string CountsText(const station::Tally& tally, std::chrono::milliseconds elapsed) {
  std::string text = std::string(kDone) + " " + std::to_string(tally.done) + "   " + kFailed + " " +
                     std::to_string(tally.failed) + "   进行中 " + std::to_string(tally.running);
  // Without elapsed time the division would be by zero. 3 done in 240,000 ms gives 3 * 3,600,000 /
  // 240,000 = 45 per hour; adding 0.5 rounds to the nearest whole player.
  if (tally.done > 0 && elapsed.count() > 0) {
    const double perHour = tally.done * 3'600'000.0 / static_cast<double>(elapsed.count());
    text += "   每小时 " + Grouped(static_cast<std::int64_t>(perHour + 0.5)) + " 台";
  }
  return text;
}

void BusyClock::Update(std::chrono::steady_clock::time_point now, bool running) {
  if (running && !running_) since_ = now;
  if (!running && running_) total_ += now - since_;
  running_ = running;
}

std::chrono::milliseconds BusyClock::Busy(std::chrono::steady_clock::time_point now) const {
  const std::chrono::steady_clock::duration current =
      running_ ? now - since_ : std::chrono::steady_clock::duration{};
  return std::chrono::duration_cast<std::chrono::milliseconds>(total_ + current);
}

std::string ImageFilesText(const std::vector<station::ImageFileSummary>& images) {
  std::string text;
  for (const station::ImageFileSummary& image : images) {
    if (!text.empty()) text += "\n";
    text += image.kind + "   " + image.name + "   " + Grouped(image.bytes) + " 字节";
    // The first 12 characters only; a shorter hash is shown whole.
    if (!image.sha256.empty()) text += "   SHA-256 " + image.sha256.substr(0, 12);
  }
  return text;
}

std::string RecipeText(const station::Recipe& recipe) {
  const std::filesystem::path file(std::u8string(recipe.path.begin(), recipe.path.end()));
  const std::u8string name = file.filename().u8string();
  std::string text = "配方   " + std::string(name.begin(), name.end()) + "   SHA-256 " +
                     recipe.digest.substr(0, 12);
  if (!recipe.chips.empty()) text += "   芯片 " + station::ChipListText(recipe.chips);
  return text;
}

}  // namespace kma::ui
