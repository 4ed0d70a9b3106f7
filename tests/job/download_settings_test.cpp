/*
 * Runs FindImageFile and LocateImageFiles against real files in temporary folders, since both work
 * on what a directory listing returns. Touch fills a folder, the function under test gets its path
 * as a string, and the result is compared with folder, separator and name joined by hand. The
 * FindImageFile tests settle which names match and what a failed search returns. The
 * LocateImageFiles tests build on that: both paths land in the settings, or one message goes to
 * the callback while the fixed options are set all the same.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "downloader/job/download_settings.h"
#include "tests/support/temp_folder.h"

namespace kma {
namespace {

// The native separator is a wide character on Windows, hence the cast. Expected paths are compared
// as plain strings, so a different slash would fail the tests.
const std::string kSep(1, static_cast<char>(std::filesystem::path::preferred_separator));

void Touch(const test::TempFolder& folder, const std::string& name) {
  // The temporary stream closes at the end of the statement, so the file is on disk before the
  // search lists the folder.
  std::ofstream(folder.Path() / name) << "x";
}

struct FindCase {
  std::vector<std::string> entries;
  const char* extension;
  std::string match;  // empty: none
};

// GoogleTest finds this by argument-dependent lookup and uses it to show the parameter of a
// failing case.
void PrintTo(const FindCase& c, std::ostream* os) {
  for (const auto& e : c.entries) *os << e << " ";
}

class FindImageFileTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindImageFileTest, MatchesTheExtensionInOneCaseAnywhereInTheName) {
  const FindCase& c = GetParam();
  test::TempFolder folder;
  for (const auto& e : c.entries) Touch(folder, e);
  const std::string where = folder.Path().string();
  const std::string found = FindImageFile(where, c.extension);
  // No match must give an empty string, not the folder with a separator and nothing after it.
  EXPECT_EQ(found, c.match.empty() ? std::string() : where + kSep + c.match);
}

// The extension counts in all lower or all upper case, so "Menu.Uit" fails. It may stand anywhere
// in the name, as in "menu.uit.bak", but names that begin with a dot give no match even when they
// contain it.
INSTANTIATE_TEST_SUITE_P(Names, FindImageFileTest,
                         ::testing::Values(FindCase{{"MENU.UIT"}, ".uit", "MENU.UIT"},
                                           FindCase{{"Menu.Uit"}, ".uit", ""},
                                           FindCase{{"menu.uit.bak"}, ".uit", "menu.uit.bak"},
                                           FindCase{{"x.uitx"}, ".uit", "x.uitx"},
                                           FindCase{{".uit"}, ".uit", ""},
                                           FindCase{{".hidden.hzk"}, ".hzk", ""},
                                           FindCase{{"font.HZK", "readme.txt"}, ".hzk", "font.HZK"},
                                           FindCase{{"font.hzk"}, ".uit", ""}));

TEST(FindImageFile, AFolderMatchesLikeAFile) {
  test::TempFolder folder;
  std::filesystem::create_directory(folder.Path() / "res.uit");
  EXPECT_EQ(FindImageFile(folder.Path().string(), ".uit"),
            folder.Path().string() + kSep + "res.uit");
}

// Listing order is unspecified, so the test takes the first name from its own listing instead of
// assuming "a.uit". This relies on two listings of an unchanged folder agreeing.
TEST(FindImageFile, TheFirstEntryOfTheListingWins) {
  test::TempFolder folder;
  Touch(folder, "a.uit");
  Touch(folder, "b.uit");
  std::string first;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    first = entry.path().filename().string();
    break;
  }
  EXPECT_EQ(FindImageFile(folder.Path().string(), ".uit"), folder.Path().string() + kSep + first);
}

TEST(FindImageFile, AFolderThatCannotBeListedHasNoMatch) {
  EXPECT_EQ(FindImageFile("/no/such/folder/anywhere", ".uit"), "");
}

TEST(LocateImageFiles, FindsBothFilesAndSetsTheFixedOptions) {
  test::TempFolder folder;
  Touch(folder, "menu.uit");
  Touch(folder, "font.hzk");
  DownloadSettings settings;
  std::vector<std::string> messages;
  ASSERT_TRUE(LocateImageFiles(settings, folder.Path().string(),
                               [&](const std::string& m) { messages.push_back(m); }));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(settings.uitPath, folder.Path().string() + kSep + "menu.uit");
  EXPECT_EQ(settings.fontPath, folder.Path().string() + kSep + "font.hzk");
  EXPECT_EQ(settings.impmPath, "bin");
  EXPECT_EQ(settings.capacity, 0);
}

TEST(LocateImageFiles, AMissingFileShowsItsMessageButTheOptionsStaySet) {
  struct Case {
    std::vector<std::string> files;
    const char* message;
  };
  // With both files absent only the UIT message is expected, so a failed search reports once.
  for (const Case& c : {Case{{"font.hzk"}, kUitMissingText}, Case{{"menu.uit"}, kFontMissingText},
                        Case{{}, kUitMissingText}}) {
    test::TempFolder folder;
    for (const auto& f : c.files) Touch(folder, f);
    DownloadSettings settings;
    std::vector<std::string> messages;
    EXPECT_FALSE(LocateImageFiles(settings, folder.Path().string(),
                                  [&](const std::string& m) { messages.push_back(m); }));
    EXPECT_EQ(messages, std::vector<std::string>{c.message});
    EXPECT_EQ(settings.formatFlag + settings.backupFlag + settings.verifyFlag, 3);
    EXPECT_EQ(settings.impmPath, "bin");
  }
}

}  // namespace
}  // namespace kma
