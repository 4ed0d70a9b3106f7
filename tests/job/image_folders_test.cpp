/*
 * Checks, without touching the real environment, how the list of folders to search for image files
 * is built, and then what a search through such a list finds. The first half is a table: a chosen
 * folder, a program folder and the data folder variables go in as plain values, and the resulting
 * list is compared entry by entry. The second half makes real folders under a temporary root, runs
 * the search over them, and looks at the paths put in the settings and at the two kinds of text
 * handed to the callbacks.
 */
#include "downloader/job/image_folders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "downloader/image/image_format.h"
#include "downloader/job/download_settings.h"
#include "tests/support/temp_folder.h"

namespace kma {
namespace {

using Folders = std::vector<std::string>;
using platform::DataFolderVariables;
// Stands both for one variable that is not set and, in place of the whole set, for a system
// without data folders. The two differ: unset members still yield the default folders, a missing
// set yields none.
constexpr auto kUnset = std::nullopt;

// The cases fill these fields by position, so their order matters. An empty chosen or program
// string means there is no such folder.
struct FoldersCase {
  const char* what;
  std::string chosen;
  std::string program;
  std::optional<DataFolderVariables> data;
  // Order counts, as the vectors are compared element by element: an earlier folder is searched
  // first.
  Folders expected;
};

// GoogleTest finds this by argument lookup and prints the sentence for a failing case; the cases
// have no name generator, so their test names are only numbers.
void PrintTo(const FoldersCase& c, std::ostream* os) {
  *os << c.what;
}

class ImageFoldersTest : public ::testing::TestWithParam<FoldersCase> {};

TEST_P(ImageFoldersTest, ListsTheFoldersInSearchOrder) {
  const FoldersCase& c = GetParam();
  EXPECT_EQ(ImageFolders(c.chosen, c.program, c.data), c.expected);
}

// Data folders get "/kma2700" appended; the chosen and program folders are listed as given. For
// example "share::/usr/share:./x" splits at the colons into four entries, of which only
// "/usr/share" is absolute, so it alone gives "/usr/share/kma2700", while the relative "data"
// falls back to ".local/share" under the home folder.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageFoldersTest,
    ::testing::Values(
        FoldersCase{"a chosen folder is the only one",
                    "/srv/images",
                    "/usr/bin",
                    DataFolderVariables{"/home/u", "/data", "/a:/b"},
                    {"/srv/images"}},
        FoldersCase{
            "all variables set",
            "",
            "/usr/bin",
            DataFolderVariables{"/home/u", "/home/u/data", "/opt/share:/usr/share"},
            {"/usr/bin", "/home/u/data/kma2700", "/opt/share/kma2700", "/usr/share/kma2700"}},
        FoldersCase{"unset variables take their defaults",
                    "",
                    "/usr/bin",
                    DataFolderVariables{"/home/u", kUnset, kUnset},
                    {"/usr/bin", "/home/u/.local/share/kma2700", "/usr/local/share/kma2700",
                     "/usr/share/kma2700"}},
        FoldersCase{"empty variables take their defaults too",
                    "",
                    "/usr/bin",
                    DataFolderVariables{"/home/u", "", ""},
                    {"/usr/bin", "/home/u/.local/share/kma2700", "/usr/local/share/kma2700",
                     "/usr/share/kma2700"}},
        FoldersCase{"without HOME there is no user data folder",
                    "",
                    "/usr/bin",
                    DataFolderVariables{kUnset, kUnset, "/usr/share"},
                    {"/usr/bin", "/usr/share/kma2700"}},
        FoldersCase{"relative paths and empty entries are left out",
                    "",
                    "/usr/bin",
                    DataFolderVariables{"/home/u", "data", "share::/usr/share:./x"},
                    {"/usr/bin", "/home/u/.local/share/kma2700", "/usr/share/kma2700"}},
        FoldersCase{"trailing separators are dropped, the root kept",
                    "",
                    "/usr/bin",
                    DataFolderVariables{"/home/u", "/home/u/data//", "/usr/share/:/"},
                    {"/usr/bin", "/home/u/data/kma2700", "/usr/share/kma2700", "/kma2700"}},
        FoldersCase{"a folder is named once",
                    "",
                    "/usr/share/kma2700",
                    DataFolderVariables{"/home/u", "/usr/share", "/usr/share:/usr/share/"},
                    {"/usr/share/kma2700"}},
        FoldersCase{"no data folders where the system has none",
                    "",
                    "C:\\Program Files\\KMA2700",
                    kUnset,
                    {"C:\\Program Files\\KMA2700"}},
        FoldersCase{"no program folder known",
                    "",
                    "",
                    DataFolderVariables{"/home/u", kUnset, "/usr/share"},
                    {"/home/u/.local/share/kma2700", "/usr/share/kma2700"}}));

// Several folders, some with image files.
class LocateInFolders : public ::testing::Test {
 protected:
  std::string Folder(const std::string& name, const Folders& files) {
    const std::filesystem::path path = root.Path() / name;
    std::filesystem::create_directories(path);
    // One byte is enough, since the search goes by file name and not by content. Each temporary
    // stream closes at the end of its statement, so the files are complete before any search.
    for (const std::string& file : files) std::ofstream(path / file) << "x";
    return path.string();
  }
  std::string In(const std::string& folder, const std::string& name) {
    return (std::filesystem::path(folder) / name).string();
  }

  test::TempFolder root;
  DownloadSettings settings;
  // Grows with every call of Locate within a test, whereas the text below keeps only the last one
  // told.
  Folders messages;
  std::string told;
  bool Locate(const Folders& folders) {
    return LocateImageFiles(
        settings, folders, [this](const std::string& m) { messages.push_back(m); },
        [this](const std::string& t) { told = t; });
  }
};

TEST_F(LocateInFolders, TheFirstFolderWithImageFilesIsUsed) {
  const std::string empty = Folder("empty", {});
  const std::string user = Folder("user", {"mine.uit", "mine.hzk"});
  const std::string system = Folder("system", {"KMA2700.uit", "KMA2700.hzk"});
  // The first folder was never created and the second holds no files; both are passed over without
  // a word.
  ASSERT_TRUE(Locate({root.Path().string() + "/missing", empty, user, system}));
  EXPECT_EQ(settings.uitPath, In(user, "mine.uit"));
  EXPECT_EQ(settings.fontPath, In(user, "mine.hzk"));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(told, "");
}

// The search stops at the first folder holding either kind of file, even if a later one has the
// full pair.
TEST_F(LocateInFolders, FilesOfTwoFoldersAreNeverMixed) {
  const std::string user = Folder("user", {"mine.hzk"});
  const std::string system = Folder("system", {"KMA2700.uit", "KMA2700.hzk"});
  EXPECT_FALSE(Locate({user, system}));
  EXPECT_EQ(messages, Folders{kUitMissingText});
  // Only the folder where the search stopped is named, not the complete one after it.
  EXPECT_EQ(told, "looked for the .uit and .hzk files in:\n  " + user);

  // Without this the message of the first search would still be in the list compared below.
  messages.clear();
  const std::string other = Folder("other", {"menu.uit"});
  EXPECT_FALSE(Locate({other, system}));
  EXPECT_EQ(messages, Folders{kFontMissingText});
}

// A file with another extension does not make a folder count, and a folder that does not exist is
// still named among those looked in.
TEST_F(LocateInFolders, NoFilesAnywhereNamesEveryFolderLookedIn) {
  const std::string a = Folder("a", {"readme.txt"});
  const std::string b = root.Path().string() + "/missing";
  EXPECT_FALSE(Locate({a, b}));
  EXPECT_EQ(messages, Folders{kUitMissingText});
  EXPECT_EQ(told, "looked for the .uit and .hzk files in:\n  " + a + "\n  " + b);
  // The three flags add up to 3, one each, even though the search failed.
  EXPECT_EQ(settings.formatFlag + settings.backupFlag + settings.verifyFlag, 3);
}

// With both files missing, only the .uit file is reported. The heading stands alone because each
// folder would add its own line after it.
TEST_F(LocateInFolders, NoFoldersAtAllIsAMissingUiFile) {
  EXPECT_FALSE(Locate({}));
  EXPECT_EQ(messages, Folders{kUitMissingText});
  EXPECT_EQ(told, "looked for the .uit and .hzk files in:");
}

// Every front end says the same when no files are found, in the same order: the folders looked
// in first, then the window's text, so that the message is the last line a person reads.
TEST_F(LocateInFolders, TheFoldersAreNamedBeforeTheMessage) {
  const std::string a = Folder("a", {});
  Folders said;
  // One function serves as both callbacks, so a single list records which of the two texts came
  // first.
  const auto say = [&said](const std::string& text) { said.push_back(text); };
  EXPECT_FALSE(ChooseImageFiles("", "", {a}, settings, say, say));
  EXPECT_EQ(said, (Folders{"looked for the .uit and .hzk files in:\n  " + a, kUitMissingText}));
}

TEST_F(LocateInFolders, FilesGivenByNameAreTakenWithoutLookingInAnyFolder) {
  const std::string user = Folder("user", {"mine.uit", "mine.hzk"});
  Folders said;
  const auto say = [&said](const std::string& text) { said.push_back(text); };
  // The test creates no such files: given names are taken as they stand, and the third image is
  // set to the built-in one.
  ASSERT_TRUE(ChooseImageFiles("/x/a.uit", "/x/a.hzk", {user}, settings, say, say));
  EXPECT_EQ(settings.uitPath, "/x/a.uit");
  EXPECT_EQ(settings.fontPath, "/x/a.hzk");
  EXPECT_EQ(settings.impmPath, kBuiltInImagePath);
  EXPECT_EQ(settings.formatFlag + settings.backupFlag + settings.verifyFlag, 3);
  EXPECT_TRUE(said.empty());

  // Without names the same folders give the files found there.
  ASSERT_TRUE(ChooseImageFiles("", "", {user}, settings, say, say));
  EXPECT_EQ(settings.uitPath, In(user, "mine.uit"));
}

}  // namespace
}  // namespace kma
