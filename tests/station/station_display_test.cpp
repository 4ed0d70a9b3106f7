// What a station shows: columns on a terminal as wide characters take them, the table redrawn in
// place, and one JSON object per event.

#include "tools/kmaflash/station_display.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "downloader/job/texts.h"

namespace kma::test {
namespace {

using station::PlayerRow;
using station::PlayerState;
using station::StationEvent;

// Checks the text a station shows, from single helpers up to whole drawings. Row builds the
// players' rows, which go either straight to the formatting functions or to a display that writes
// into a temporary file. Drawn and DrawnText read such a file back, and the tests compare it byte
// for byte, escape codes included. Widths are counted in terminal columns and not in bytes, and a
// terminal table uses one column less than the width it is given.
PlayerRow Row(std::string name, std::string chip = {}, std::string step = {}, int percent = 0,
              PlayerState state = PlayerState::Identifying, std::string note = {},
              bool present = true) {
  PlayerRow row;
  row.name = std::move(name);
  row.chip = std::move(chip);
  row.step = std::move(step);
  row.percent = percent;
  row.state = state;
  row.note = std::move(note);
  row.present = present;
  return row;
}

TEST(StationDisplay, WideCharactersTakeTwoColumnsAndAreNeverCutInHalf) {
  EXPECT_EQ(station::DisplayWidth("sim1"), 4u);
  EXPECT_EQ(station::DisplayWidth(texts::kStatusCompleted), 12u);   // 状态：已完成
  EXPECT_EQ(station::DisplayWidth(texts::kStatusFormatting), 17u);  // … is narrow
  // The first two characters take 4 columns and the third would make 6, so the fifth column is
  // left unused.
  EXPECT_EQ(station::CutToWidth(texts::kStatusCompleted, 5), "状态");
  EXPECT_EQ(station::CutToWidth("abc", 5), "abc");
  EXPECT_EQ(station::CutToWidth("abcdef", 3), "abc");
}

TEST(StationDisplay, ColumnsLineUpWhateverTheTexts) {
  const PlayerRow done = Row("/dev/sdb", "0x73", texts::kStatusCompleted, 100, PlayerState::Done);
  const PlayerRow running =
      Row("G:", "0xF1 x2", texts::kStatusTransferUit, 7, PlayerState::Running);
  const std::string a = station::FormatRow(done);
  const std::string b = station::FormatRow(running);
  // The columns are 12 for the name, 8 for the chip and 26 for the step, then a right-aligned
  // percent. The step here is 12 wide, so 14 spaces follow it.
  EXPECT_EQ(a, "/dev/sdb    0x73    状态：已完成              100%  done");
  // The percent column begins at the same terminal column in both.
  EXPECT_EQ(station::DisplayWidth(a.substr(0, a.find("100%"))),
            station::DisplayWidth(b.substr(0, b.find("  7%"))));
  // An empty chip or step is drawn as a dash, so the columns keep their places; the note follows
  // the state, and a player no longer present is marked at the end.
  const PlayerRow gone = Row("sim2", "", "", 0, PlayerState::Ignored, "chip 0x42: unknown", false);
  EXPECT_EQ(station::FormatRow(gone),
            "sim2        -       -                           0%  ignored: chip 0x42: unknown "
            "(unplugged)");
}

TEST(StationDisplay, ARunningRowShowsItsTimeLeftOnceKnown) {
  PlayerRow running = Row("sim1", "0x73", texts::kStatusVerifying, 42, PlayerState::Running);
  // Row does not set secondsLeft, so this is the default: not known, and nothing is said of it.
  EXPECT_EQ(station::FormatRow(running),
            "sim1        0x73    状态：正在校验…            42%  running");
  // 65 seconds are 1 minute and 5 seconds; the seconds are padded to two digits.
  running.secondsLeft = 65;
  EXPECT_EQ(station::FormatRow(running),
            "sim1        0x73    状态：正在校验…            42%  running, 1 min 05 s left");
  const std::vector<PlayerRow> rows{running};
  EXPECT_EQ(station::EventJson({StationEvent::Progress, 0, "", 42}, rows, {}),
            R"({"event": "progress", "player": "sim1", "percent": 42, "secondsLeft": 65})");
  // A row that has ended shows no time left, whatever it held.
  running.state = PlayerState::Done;
  EXPECT_EQ(station::FormatRow(running),
            "sim1        0x73    状态：正在校验…            42%  done");
}

// A run that wrote and failed: the row, the line and the JSON object say what to do next.
TEST(StationDisplay, AFailedRunThatWroteSaysWhatToDoNext) {
  PlayerRow failed =
      Row("sim1", "0x73", texts::kStatusFailed, 40, PlayerState::Failed, "Read back error");
  // The state Failed is not enough for the advice: it appears only with this flag, and without it
  // the ended event has no "next" member.
  failed.needsWholeDownload = true;
  EXPECT_EQ(station::FormatRow(failed),
            "sim1        0x73    状态：失败！               40%  failed: Read back error; unusable "
            "until a whole download is written: plug it in again to write it once more");
  const std::vector<PlayerRow> rows{failed};
  // The event brings the result and 1500 ms, written as 1.500 seconds; the message and the advice
  // come from the row.
  EXPECT_EQ(station::EventJson({StationEvent::Ended, 0, "failed", 1500}, rows, {}),
            R"({"event": "ended", "player": "sim1", "result": "failed", "seconds": 1.500, )"
            R"("message": "Read back error", "next": "unusable until a whole download is )"
            R"(written: plug it in again to write it once more"})");
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  station::LineDisplay lines(out);
  lines.Show({StationEvent::Ended, 0, "failed", 1500}, rows, {});
  // Moves back to the start and flushes what was written; C asks for such a step between writing
  // to a stream and reading from it.
  std::rewind(out);
  char line[512] = {};
  ASSERT_NE(std::fgets(line, sizeof line, out), nullptr);
  std::fclose(out);
  // The line gives the result and the advice but not the row's note, which the table row and the
  // JSON object both carry.
  EXPECT_STREQ(line,
               "sim1: ended failed; unusable until a whole download is written: plug it in again "
               "to write it once more\n");
}

// Reads all that was written so far and leaves the file at its end, so a display can go on writing
// and the file can be read again. A line longer than the buffer comes in pieces and is joined.
std::string Drawn(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, file)) text += buffer;
  return text;
}

TEST(StationDisplay, TheTableIsRedrawnInPlaceAndCutToTheTerminal) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  station::TerminalDisplay display(file, 30);
  std::vector<PlayerRow> rows{Row("sim1", "0x73", texts::kStatusCompleted, 100, PlayerState::Done)};
  station::Tally tally{1, 0, 0};
  display.Show({StationEvent::Ended, 0, "done", 5}, rows, tally);
  rows.push_back(Row("sim2"));
  display.Show({StationEvent::Arrived, 1, "sim:", 0}, rows, tally);
  // With 29 columns to use, the name and chip take 20 and four wide characters 8; a fifth would
  // reach 30. Before the second drawing the cursor goes up 2 lines, one player and the tally. The
  // K code clears the rest of a line, so older, longer text does not show through.
  EXPECT_EQ(Drawn(file),
            "sim1        0x73    状态：已\033[K\n"
            "done 1, failed 0, running 0\033[K\n"
            "\033[2A\r"
            "sim1        0x73    状态：已\033[K\n"
            "sim2        -       -        \033[K\n"
            "done 1, failed 0, running 0\033[K\n");
  std::fclose(file);
}

TEST(StationDisplay, AResizedTerminalGetsTheTableAgainAtItsNewWidth) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int columns = 30;
  // The size is asked for through this function, as columns and lines, so changing the variable
  // acts as a resize. A height of 0 sets no limit on the lines.
  station::TerminalDisplay display(file, [&columns] { return std::pair{columns, 0}; });
  display.Redraw();  // nothing drawn yet: nothing to draw again
  const std::vector<PlayerRow> rows{
      Row("sim1", "0x73", texts::kStatusCompleted, 100, PlayerState::Done)};
  display.Show({StationEvent::Ended, 0, "done", 5}, rows, {1, 0, 0});
  columns = 12;
  display.Redraw();
  // Once Finished has been shown, a later Redraw must write nothing.
  display.Show({StationEvent::Finished, -1, {}, 0}, rows, {1, 0, 0});
  const std::string drawn = Drawn(file);
  display.Redraw();  // the station has finished: the table stays as it is
  EXPECT_EQ(Drawn(file), drawn);
  // What stands before the first move upwards is the first drawing, still at the old width of 30.
  EXPECT_EQ(drawn.substr(0, drawn.find("\033[2A")),
            "sim1        0x73    状态：已\033[K\n"
            "done 1, failed 0, running 0\033[K\n");
  // At 12 columns 11 are used: the name with 7 spaces, and the tally cut after "fai".
  EXPECT_NE(drawn.find("\033[2A\rsim1       \033[K\ndone 1, fai\033[K\n"), std::string::npos)
      << drawn;
  std::fclose(file);
}

TEST(StationDisplay, OneJsonObjectPerEvent) {
  // One row serves all the cases, with no chip and 0 percent. So the chip 0x73 and the 42 percent
  // below must come from the event, while the failure's message comes from the row.
  const std::vector<PlayerRow> rows{Row("sim1", "", "", 0, PlayerState::Failed, "Read back error")};
  const station::Tally tally{2, 1, 0};
  struct Case {
    StationEvent event;
    const char* json;
  };
  // The finished event has line -1, for no player, and is built from the tally alone.
  const Case cases[] = {
      {{StationEvent::Arrived, 0, "sim:chip=0x73"},
       R"({"event": "arrived", "player": "sim1", "device": "sim:chip=0x73"})"},
      {{StationEvent::Identified, 0, "0x73"},
       R"({"event": "identified", "player": "sim1", "chip": "0x73"})"},
      {{StationEvent::Progress, 0, "", 42},
       R"({"event": "progress", "player": "sim1", "percent": 42})"},
      {{StationEvent::Status, 0, texts::kStatusVerifying},
       R"({"event": "status", "player": "sim1", "text": "状态：正在校验…"})"},
      {{StationEvent::Ended, 0, "failed", 1500},
       R"({"event": "ended", "player": "sim1", "result": "failed", "seconds": 1.500, "message": "Read back error"})"},
      {{StationEvent::Left, 0, ""}, R"({"event": "left", "player": "sim1"})"},
      {{StationEvent::Finished, -1, ""},
       R"({"event": "finished", "done": 2, "failed": 1, "running": 0})"},
  };
  for (const Case& c : cases) EXPECT_EQ(station::EventJson(c.event, rows, tally), c.json);
}

}  // namespace
// A table taller than the terminal keeps within it: the players that fit, a line that sums up
// the others, and the tally.
TEST(TerminalTable, KeepsWithinTheTerminalsHeightAndSumsUpTheRest) {
  // The first number is the players, the second the terminal's height. At height 8, six players
  // and the tally make 7 lines and fit. Eight players do not: 5 of them, the summing line and the
  // tally make 7 again.
  EXPECT_EQ(station::ShownPlayerLines(3, 0), 3u);
  EXPECT_EQ(station::ShownPlayerLines(3, 10), 3u);
  EXPECT_EQ(station::ShownPlayerLines(6, 8), 6u);
  EXPECT_EQ(station::ShownPlayerLines(8, 8), 5u);
  EXPECT_EQ(station::ShownPlayerLines(9, 8), 5u);
  std::vector<PlayerRow> rows;
  for (int i = 0; i < 9; ++i) {
    rows.push_back(Row("sim" + std::to_string(i + 1), "0x73", "-", 0,
                       i < 6 ? PlayerState::Running : PlayerState::Done));
  }
  // Five rows are shown, so sim6 to sim9 are left out: sim6 is running and the other three are
  // done.
  EXPECT_EQ(station::LeftOutLine(rows, 5), "... 4 more: 1 running, 3 done");

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int columns = 40;
  station::TerminalDisplay display(file, [&columns] { return std::pair{columns, 8}; });
  display.Show({StationEvent::Progress, 0, "", 5}, rows, station::Tally{3, 0, 6});
  columns = 20;  // the terminal was made narrower: the next redraw fits it
  display.Show({StationEvent::Progress, 0, "", 6}, rows, station::Tally{3, 0, 6});
  const std::string out = Drawn(file);
  std::fclose(file);
  EXPECT_NE(out.find("... 4 more: 1 running, 3 done"), std::string::npos);
  EXPECT_EQ(out.find("sim6"), std::string::npos) << "beyond the terminal's height";
  // Every line of the second drawing fits 19 columns.
  const std::string second = out.substr(out.rfind("\033[7A"));
  std::size_t start = second.find('\r') + 1;
  while (start < second.size()) {
    // The text of a line ends where its clearing code begins, so the code is not measured.
    const std::size_t end = second.find("\033[K", start);
    if (end == std::string::npos) break;
    EXPECT_LE(station::DisplayWidth(second.substr(start, end - start)), 19u);
    // Goes on behind the line break. After the last line this is the end of the text, which ends
    // the loop.
    start = second.find('\n', end) + 1;
  }
}

}  // namespace kma::test

namespace kma::test {
namespace {

using station::PlayerRow;
using station::PlayerState;
using station::StationEvent;

// Does the same as Drawn. Both live in the file's one unnamed namespace, even though it is opened
// twice, so their names have to differ.
std::string DrawnText(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, file)) text += buffer;
  return text;
}

TEST(StationDisplay, OnANarrowTerminalAFailuresReasonGoesOnLinesOfItsOwnWhole) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  station::TerminalDisplay display(file, 31);
  PlayerRow failed;
  failed.name = "A3";
  failed.chip = "0x73";
  failed.state = PlayerState::Failed;
  failed.note = "Read back error at block 1021";
  display.Show({StationEvent::Ended, 0, "failed", 5}, {failed}, {0, 1, 0});
  // The row is cut at 30 columns, before its percent and note, so the reason follows below,
  // indented by two. "failed: Read back error at" ends at column 28, and the next word would pass
  // 30.
  EXPECT_EQ(DrawnText(file),
            "A3          0x73    -         \033[K\n"
            "  failed: Read back error at\033[K\n"
            "  block 1021\033[K\n"
            "done 0, failed 1, running 0\033[K\n");
  std::fclose(file);

  // Wide enough: one line, as before.
  file = std::tmpfile();
  station::TerminalDisplay wide(file, 200);
  wide.Show({StationEvent::Ended, 0, "failed", 5}, {failed}, {0, 1, 0});
  EXPECT_NE(DrawnText(file).find("0%  failed: Read back error at block 1021\033[K\n"),
            std::string::npos)
      << DrawnText(file);
  std::fclose(file);
}

TEST(StationDisplay, TheHeaderNamesTheImagesAndTheRecipeAboveTheTable) {
  std::vector<station::ImageFileSummary> images = {
      {"IMPM", "built-in IMPM image", 148480, ""},
      {"UIT", "KMA2700.uit", 196512, "bfe7bee1a20d7da3"},
  };
  station::Recipe recipe;
  recipe.path = "line.recipe";
  recipe.digest = "0123456789abcdef";
  recipe.chips = {0x73};
  // The name column is as wide as the longest name, here the 19 characters of the built-in image.
  // Digests are cut to their first 12 digits, and an image without one ends after its size.
  const auto lines = station::HeaderLines(images, &recipe);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "IMPM  built-in IMPM image   148480 bytes");
  EXPECT_EQ(lines[1], "UIT   KMA2700.uit           196512 bytes  SHA-256 bfe7bee1a20d");
  EXPECT_EQ(lines[2], "recipe line.recipe  SHA-256 0123456789ab  chips 0x73");
  // A null recipe is allowed and just leaves out its line.
  EXPECT_EQ(station::HeaderLines(images, nullptr).size(), 2u);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // A width of 0 means no limit, so nothing is cut.
  station::TerminalDisplay display(file, 0);
  display.SetHeader({"UIT   KMA2700.uit"});
  // The header and the tally are drawn even when there is not a single player.
  display.Show({StationEvent::Refused, -1, "", 0}, {}, {0, 0, 0});
  EXPECT_EQ(DrawnText(file),
            "\033[K\nUIT   KMA2700.uit\033[K\ndone 0, failed 0, running 0\033[K\n");
  std::fclose(file);
}

TEST(WrapToWidth, WholeCharactersOnLinesOfTheWidth) {
  EXPECT_EQ(station::WrapToWidth("abcdefg", 3), (std::vector<std::string>{"abc", "def", "g"}));
  // A wide character takes 2 of the 3 columns and a second one would make 4, so each gets a line
  // of its own.
  EXPECT_EQ(station::WrapToWidth("读回错误", 3),
            (std::vector<std::string>{"读", "回", "错", "误"}));
  // The width is less than one character needs. It is still put on a line by itself: wrapping must
  // move on and lose nothing.
  EXPECT_EQ(station::WrapToWidth("读回", 1), (std::vector<std::string>{"读", "回"}));
  EXPECT_TRUE(station::WrapToWidth("", 5).empty());
  // The break falls at the space before the word that does not fit, and that space is dropped from
  // both lines.
  EXPECT_EQ(station::WrapToWidth("read back error", 10),
            (std::vector<std::string>{"read back", "error"}));
  EXPECT_EQ(station::WrapToWidth("read back", 4), (std::vector<std::string>{"read", "back"}));
}

}  // namespace
}  // namespace kma::test
