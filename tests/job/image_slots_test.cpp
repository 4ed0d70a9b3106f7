#include "downloader/job/image_slots.h"

#include <gtest/gtest.h>

namespace kma {
namespace {

struct SlotCase {
  const char* uit;
  const char* font;
  const char* says;  // a part of the refusal; empty: taken
};

TEST(ImageSlots, AFileNamedForTheOtherSlotIsRefused) {
  const SlotCase cases[] = {
      {"KMA2700.uit", "KMA2700.hzk", ""},
      {"menu.bin", "font.dat", ""},
      {"a/KMA2700.hzk.uit", "b/font.uit.hzk", ""},  // the name's end decides
      {"KMA2700.hzk", "KMA2700.uit", "the files look swapped: --uit KMA2700.hzk is a font file"},
      {"KMA2700.HZK", "font.dat", "--uit KMA2700.HZK is a font file (.hzk) and belongs to --hzk"},
      {"menu.bin", "dir/Menu.Uit", "--hzk dir/Menu.Uit is a UI file (.uit) and belongs to --uit"},
  };
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(std::string(c.uit) + " " + c.font);
    const std::string text = SwappedImageFiles(c.uit, c.font);
    if (*c.says == '\0') {
      EXPECT_EQ(text, "");
    } else {
      EXPECT_NE(text.find(c.says), std::string::npos) << text;
      // Both files are named, whichever is wrong.
      EXPECT_NE(text.find(c.uit), std::string::npos) << text;
      EXPECT_NE(text.find(c.font), std::string::npos) << text;
    }
  }
}

TEST(ImageSlots, ARecipeNamesItsOwnSlots) {
  EXPECT_EQ(SwappedImageFiles("x.hzk", "y.uit", {"uit=", "hzk="}),
            "the files look swapped: uit= x.hzk is a font file (.hzk) and belongs to hzk=, hzk= "
            "y.uit a UI file (.uit) that belongs to uit=");
}

}  // namespace
}  // namespace kma
