// What the station window shows of a player, of the counts and of the image files.

#include "downloader/ui/station_tiles.h"

#include <gtest/gtest.h>

namespace kma::ui {
namespace {

using namespace std::chrono_literals;
using station::PlayerRow;
using station::PlayerState;

// A fixed point 100 hours after the clock's epoch. The tests pass every moment in as an offset
// from it, so no result depends on the real clock, and a run's start differs from a
// default-constructed time point.
const auto kStart = std::chrono::steady_clock::time_point{} + 100h;

// Sets only the name, chip and state; everything else keeps PlayerRow's defaults, so each case
// below shows just the fields its result depends on.
PlayerRow Row(PlayerState state) {
  PlayerRow row;
  row.name = "G:";
  row.chip = "0x73";
  row.state = state;
  return row;
}

struct TileCase {
  const char* what;
  PlayerRow row;
  TileView expected;
};

TEST(StationTiles, EachStateOfAPlayerHasItsResultColoursAndHint) {
  PlayerRow identifying = Row(PlayerState::Identifying);
  // With no chip the tile's name is expected to be "G:" alone; with one it is "G:  0x73".
  identifying.chip.clear();

  PlayerRow ignored = Row(PlayerState::Ignored);
  ignored.chip.clear();
  ignored.note = "chip 0x42: not a supported chip";

  PlayerRow running = Row(PlayerState::Running);
  running.step = "状态：正在传送UIT文件…";
  running.percent = 40;
  running.runStarted = kStart;

  PlayerRow runningKnown = running;
  // 100 seconds are expected as "剩余 1:40", after the time used and on the same line.
  runningKnown.secondsLeft = 100;

  PlayerRow done = Row(PlayerState::Done);
  done.step = "状态：已完成";
  done.percent = 100;
  done.runStarted = kStart;
  // A finished run shows its own length: 65,400 ms gives 1:05, although the moment passed to
  // DescribeTile is only 62.5 s after the start.
  done.runMilliseconds = 65'400;
  PlayerRow doneAndGone = done;
  // Only the hint may change once a done player is gone: from asking to unplug it to inviting the
  // next one.
  doneAndGone.present = false;

  PlayerRow failed = Row(PlayerState::Failed);
  failed.step = "状态：失败！";
  failed.percent = 70;
  failed.note = "Read back error";
  failed.runStarted = kStart;
  failed.runMilliseconds = 3'000;

  // A pulled-out player is in the Failed state with pulledOut set. Its result reads "中途拔出" in
  // colours of its own, and the note appears only in the accessible name. The step's place stays
  // empty, unlike that of an ignored player, which shows the note there.
  PlayerRow pulledOut = Row(PlayerState::Failed);
  pulledOut.percent = 40;
  pulledOut.present = false;
  pulledOut.pulledOut = true;
  pulledOut.note = "unplugged during its run";
  pulledOut.runStarted = kStart;
  pulledOut.runMilliseconds = 1'000;

  // Runs that wrote and did not end done: the player needs a whole download.
  PlayerRow failedWritten = failed;
  // The flag replaces the hint whether the player is still present or already unplugged; result,
  // colours and accessible name stay as they were without it.
  failedWritten.needsWholeDownload = true;
  PlayerRow pulledOutWritten = pulledOut;
  pulledOutWritten.needsWholeDownload = true;

  // The expected values are, in order: name with chip, step line, percent, time line, result,
  // colours, hint and accessible name. "G::" is no slip: the name "G:" is followed by the colon
  // that introduces the state.
  const TileCase cases[] = {
      {"identifying",
       identifying,
       {"G:", "", 0, "", "正在识别…", kQuietColours, "", "G:: identifying"}},
      {"ignored: why, in the step's place",
       ignored,
       {"G:", "chip 0x42: not a supported chip", 0, "", "不写入", kQuietColours, "",
        "G:: ignored: chip 0x42: not a supported chip"}},
      {"waiting",
       Row(PlayerState::Waiting),
       {"G:  0x73", "", 0, "", "等待写入", kQuietColours, "", "G:: waiting"}},
      {"in use",
       Row(PlayerState::InUse),
       {"G:  0x73", "", 0, "", "被其他程序占用", kQuietColours, "", "G:: in use"}},
      {"running: the time counts",
       running,
       {"G:  0x73", "状态：正在传送UIT文件…", 40, "用时 1:02", "正在写入", kRunningColours, "",
        "G:: running"}},
      {"running at a known pace: the time left too",
       runningKnown,
       {"G:  0x73", "状态：正在传送UIT文件…", 40, "用时 1:02   剩余 1:40", "正在写入",
        kRunningColours, "", "G:: running"}},
      {"done: unplug for the next",
       done,
       {"G:  0x73", "状态：已完成", 100, "用时 1:05", "完成", kDoneColours, "拔下后可写下一台",
        "G:: done"}},
      {"done and unplugged",
       doneAndGone,
       {"G:  0x73", "状态：已完成", 100, "用时 1:05", "完成", kDoneColours, "已拔下，可插入下一台",
        "G:: done"}},
      {"failed, with its message",
       failed,
       {"G:  0x73", "状态：失败！", 70, "用时 0:03", "失败：Read back error", kFailedColours,
        "须重新写入", "G:: failed: Read back error"}},
      {"pulled out during its run",
       pulledOut,
       {"G:  0x73", "", 40, "用时 0:01", "中途拔出", kPulledOutColours, "须重新写入，已拔下",
        "G:: failed: unplugged during its run"}},
      {"failed after writing: what to do next",
       failedWritten,
       {"G:  0x73", "状态：失败！", 70, "用时 0:03", "失败：Read back error", kFailedColours,
        "须完整写入才能使用：请重新插入，再写一次", "G:: failed: Read back error"}},
      {"pulled out after writing: what to do next",
       pulledOutWritten,
       {"G:  0x73", "", 40, "用时 0:01", "中途拔出", kPulledOutColours,
        "须完整写入才能使用：请重新插入，再写一次", "G:: failed: unplugged during its run"}},
  };
  for (const TileCase& c : cases) {
    SCOPED_TRACE(c.what);
    // At 62.5 s a run that goes on reads "1:02": part seconds are cut off, not rounded.
    EXPECT_EQ(DescribeTile(c.row, kStart + 62'500ms), c.expected);
  }
}

TEST(StationTiles, ASlotsTileSaysItsLabelStateAndReasonToAScreenReader) {
  PlayerRow row = Row(PlayerState::Failed);
  row.name = "A3";
  row.note = "Read back error";
  EXPECT_EQ(DescribeTile(row, kStart).accessibleName, "A3: failed: Read back error");
  row.state = PlayerState::Done;
  row.note.clear();
  // The repeat is reported in both places: after the state in the accessible name, and ahead of
  // the usual hint, parted from it by three spaces.
  row.writtenBefore = true;
  EXPECT_EQ(DescribeTile(row, kStart).accessibleName, "A3: done, written before in this lot");
  EXPECT_EQ(DescribeTile(row, kStart).hint, "written before in this lot   拔下后可写下一台");
}

TEST(StationTiles, TheRateCountsOnlyTheTimeRunsWentOn) {
  BusyClock busy;
  EXPECT_EQ(busy.Busy(kStart), 0ms);
  busy.Update(kStart, false);
  busy.Update(kStart + 10min, true);  // the first run starts ten minutes in
  // A second update with the same state must not restart the stretch: at minute 25 the busy time
  // still counts from minute 10, which makes 15 minutes.
  busy.Update(kStart + 20min, true);
  EXPECT_EQ(busy.Busy(kStart + 25min), 15min);
  busy.Update(kStart + 30min, false);  // then a break of an hour
  EXPECT_EQ(busy.Busy(kStart + 90min), 20min);
  // 4 players in 20 busy minutes make 12 an hour. Were the break counted, the same 4 over 90
  // minutes would give fewer than 3.
  EXPECT_EQ(CountsText({4, 0, 0}, busy.Busy(kStart + 90min)),
            "完成 4   失败 0   进行中 0   每小时 12 台")
      << "the same after the break as before it";
  busy.Update(kStart + 90min, true);
  // A new stretch adds to the old one: 20 minutes before the break and 10 after it.
  EXPECT_EQ(busy.Busy(kStart + 100min), 30min);
}

TEST(StationTiles, TimesCountsAndImageLines) {
  EXPECT_EQ(DurationText(0), "0:00");
  // One millisecond short of a minute still shows 59 seconds.
  EXPECT_EQ(DurationText(59'999), "0:59");
  EXPECT_EQ(DurationText(3'599'000), "59:59");
  // From one hour on the text gains an hours field and the minutes get two digits: 3,723 s is 1 h,
  // 2 min and 3 s.
  EXPECT_EQ(DurationText(3'723'000), "1:02:03");
  EXPECT_EQ(DurationText(-5), "0:00");

  // No rate before the first player is done; then players per hour since the station started.
  EXPECT_EQ(CountsText({0, 1, 2}, 10min), "完成 0   失败 1   进行中 2");
  // Only done players enter the rate: 3 in 2 minutes make 90 an hour, where counting the failed
  // one would make 120.
  EXPECT_EQ(CountsText({3, 1, 0}, 2min), "完成 3   失败 1   进行中 0   每小时 90 台");
  // The rate has a thousands separator, the plain count does not.
  EXPECT_EQ(CountsText({1500, 0, 0}, 1h), "完成 1500   失败 0   进行中 0   每小时 1,500 台");

  // A digest is cut to its first 12 characters, and an empty one drops the whole SHA-256 part.
  // Lines are parted by a newline, with none after the last.
  EXPECT_EQ(ImageFilesText({{"IMPM", "built-in IMPM image", 148'480, std::string(64, 'a')},
                            {"UIT", "KMA2700.uit", 196'512, "0123456789abcdef"},
                            {"Font", "KMA2700.hzk", 512, ""}}),
            "IMPM   built-in IMPM image   148,480 字节   SHA-256 aaaaaaaaaaaa\n"
            "UIT   KMA2700.uit   196,512 字节   SHA-256 0123456789ab\n"
            "Font   KMA2700.hzk   512 字节");
}

}  // namespace
}  // namespace kma::ui
