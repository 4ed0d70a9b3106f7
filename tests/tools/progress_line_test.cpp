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

TEST(ProgressLine, CountsWideCharactersAsTwoColumns) {
  EXPECT_EQ(DisplayColumns("abc"), 3);
  EXPECT_EQ(DisplayColumns("正在校验…"), 9);  // the ellipsis is narrow
  EXPECT_EQ(DisplayColumns("状态：已完成"), 12);
}

}  // namespace
}  // namespace kma::tool
