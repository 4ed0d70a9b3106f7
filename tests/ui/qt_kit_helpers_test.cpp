// The Qt back end's pure helpers: dialog units and static texts.

#include <gtest/gtest.h>

#include "platform/qt/dialog_units.h"
#include "platform/qt/mnemonic_text.h"

namespace kma::test {
namespace {

using qt::DialogBaseUnits;
using qt::PixelRect;

TEST(DialogUnits, ConvertEachEdgeWithTheFontsBaseUnits) {
  // The average width as Windows measures it: 52 letters 312 pixels wide give 6.
  EXPECT_EQ(qt::AverageCharWidth(312), 6);
  EXPECT_EQ(qt::AverageCharWidth(338), 7);  // 13 per 26 letters: halved and rounded up
  const DialogBaseUnits base{6, 12};
  EXPECT_EQ(qt::DialogUnitsToPixels(0, 0, 262, 129, base), (PixelRect{0, 0, 393, 194}));
  EXPECT_EQ(qt::DialogUnitsToPixels(105, 100, 50, 14, base), (PixelRect{158, 150, 75, 21}));
  // Edges round on their own: the width is what lies between them.
  EXPECT_EQ(qt::DialogUnitsToPixels(1, 1, 1, 1, base), (PixelRect{2, 2, 1, 1}));
  EXPECT_EQ(qt::DialogUnitsToPixels(20, 37, 108, 8, DialogBaseUnits{7, 14}),
            (PixelRect{35, 65, 189, 14}));
}

TEST(DialogUnits, MulDivRoundsHalfAwayFromZero) {
  EXPECT_EQ(qt::MulDiv(1, 6, 4), 2);
  EXPECT_EQ(qt::MulDiv(1, 2, 4), 1);
  EXPECT_EQ(qt::MulDiv(-1, 6, 4), -2);
  EXPECT_EQ(qt::MulDiv(3, 1, 4), 1);
}

TEST(StaticText, ShowsMnemonicMarksAsWindowsDoes) {
  EXPECT_EQ(qt::StaticTextShown("关于 Downloader(&A)...", false), "关于 Downloader(A)...");
  EXPECT_EQ(qt::StaticTextShown("R&&D", false), "R&D");
  EXPECT_EQ(qt::StaticTextShown("end&", false), "end");
  EXPECT_EQ(qt::StaticTextShown("R&&D &x", true), "R&&D &x");
}

}  // namespace
}  // namespace kma::test
