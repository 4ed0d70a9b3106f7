#include "tools/kmaflash/progress_line.h"

#include <gtest/gtest.h>

namespace kma::tool {
namespace {

TEST(ProgressLine, FitsEveryWidthWithoutWrapping) {
  const std::string status = "状态：正在传送Font文件…";
  for (int columns : {200, 80, 60, 40, 30, 20, 12, 5}) {
    SCOPED_TRACE(columns);
    const std::string line = ProgressLine(42, 3, 13, status, columns);
    EXPECT_LE(DisplayColumns(line), columns - 1) << line;
  }
  EXPECT_EQ(ProgressLine(42, 3, 13, status, 80),
            "[################                        ]  42%  3/13 正在传送Font文件…");
  // Too narrow for a bar: the percent, the step and as much of the text as fits.
  EXPECT_EQ(ProgressLine(42, 3, 13, status, 30), " 42%  3/13 正在传送Font文件…");
  EXPECT_EQ(ProgressLine(100, 13, 13, "状态：已完成", 20), "100%  13/13 已完成");
  EXPECT_EQ(ProgressLine(7, 1, 13, status, 12), "  7%  1/13 ");
}

TEST(ProgressLine, ShowsTheTimeLeftBeforeTheStatus) {
  EXPECT_EQ(ProgressLine(42, 3, 13, "状态：正在校验…", 60, "1 min 05 s left"),
            "[#######            ]  42%  3/13  1 min 05 s left 正在校验…");
  // The status is cut first: the time left stays while the line is cut.
  EXPECT_EQ(ProgressLine(42, 3, 13, "状态：正在校验…", 30, "1 min 05 s left"),
            " 42%  3/13  1 min 05 s left ");
}

TEST(DurationText, ReadsAsPeopleSayIt) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {{0, "0 s"},
               {59, "59 s"},
               {60, "1 min 00 s"},
               {65, "1 min 05 s"},
               {3599, "59 min 59 s"},
               {3600, "1 h 00 min"},
               {7380, "2 h 03 min"},
               {-4, "0 s"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DurationText(std::chrono::seconds(c.seconds)), c.text) << c.seconds;
  }
}

TEST(ProgressLine, CountsWideCharactersAsTwoColumns) {
  EXPECT_EQ(DisplayColumns("abc"), 3);
  EXPECT_EQ(DisplayColumns("正在校验…"), 9);  // the ellipsis is narrow
  EXPECT_EQ(DisplayColumns("状态：已完成"), 12);
}

}  // namespace
}  // namespace kma::tool
