// Where the history may be kept: only a regular file of the user's, never through a link, and
// for root only in a folder that root alone can change.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "history/history_store.h"
#include "history/run_log.h"
#include "history/store_path.h"
#include "tests/history/sample_records.h"
#include "tests/support/temp_folder.h"

namespace kma {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StorePath, OnlyARegularFileOrAMissingPathIsAStore) {
  test::TempFolder folder;
  const fs::path target = folder.Path() / "someone-elses.txt";
  std::ofstream(target) << "not a history";
  fs::create_symlink(target, folder.Path() / "link.db");
  fs::create_directory(folder.Path() / "folder.db");
  ASSERT_EQ(mkfifo((folder.Path() / "fifo.db").c_str(), 0600), 0);
  struct Case {
    std::string path;
    const char* why;  // null: accepted
  };
  for (const Case& c :
       {Case{(folder.Path() / "link.db").string(), "a symbolic link"},
        Case{"/dev/null", "a character device"},
        Case{(folder.Path() / "folder.db").string(), "a folder"},
        Case{(folder.Path() / "fifo.db").string(), "not a regular file"},
        Case{(folder.Path() / "new.db").string(), nullptr}, Case{target.string(), nullptr}}) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(history::CheckStoreFile(c.path, error), c.why == nullptr);
    if (c.why) {
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
      // Neither a writer nor a reader opens it.
      EXPECT_FALSE(history::OpenSqliteStore(c.path, error));
      EXPECT_FALSE(history::OpenHistoryReader(c.path, error));
    }
  }
  EXPECT_EQ(Contents(target), "not a history") << "the link was followed";
}

TEST(StorePath, AListingOpensReadOnlyAndMakesNothing) {
  test::TempFolder folder;
  const fs::path path = folder.Path() / "state" / "history.db";
  std::string error;
  // A folder that is not there is said, not listed as an empty history.
  auto reader = history::OpenHistoryReader(path.string(), error);
  EXPECT_FALSE(reader);
  EXPECT_NE(error.find("does not exist"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(path.parent_path())) << "the listing made the folder";
  // A file that is not there yet, in a folder that is, is an empty history.
  fs::create_directory(path.parent_path());
  reader = history::OpenHistoryReader(path.string(), error);
  ASSERT_TRUE(reader) << error;
  std::vector<history::RunRecord> records;
  ASSERT_TRUE(reader->List({}, records, error)) << error;
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(reader->Describe(), path.string());
  EXPECT_FALSE(fs::exists(path)) << "the listing made the file";
  // An existing file is read as it is, and not written.
  {
    auto store = history::OpenSqliteStore(path.string(), error);
    ASSERT_TRUE(store) << error;
    std::string note;
    ASSERT_TRUE(store->Append(test::SampleRecord(1), note)) << note;
  }
  const auto modified = fs::last_write_time(path);
  reader = history::OpenHistoryReader(path.string(), error);
  ASSERT_TRUE(reader) << error;
  ASSERT_TRUE(reader->List({}, records, error)) << error;
  EXPECT_EQ(records.size(), 1u);
  std::string note;
  EXPECT_FALSE(reader->Append(test::SampleRecord(2), note));
  EXPECT_EQ(fs::last_write_time(path), modified);
}

// Run as root with a user's HOME (sudo -E): the default folder is that user's, so no history.
TEST(StorePath, RootUsesTheDefaultFolderOnlyWhenItIsRoots) {
  if (geteuid() != 0) GTEST_SKIP() << "only root's rule";
  test::TempFolder folder;
  const fs::path user = folder.Path() / "home";
  fs::create_directories(user / ".local" / "state");
  ASSERT_EQ(chown(user.c_str(), 1000, 1000), 0);
  std::string error;
  EXPECT_FALSE(history::CheckFolderBelongsToRoot((user / ".local/state/kma2700").string(), error));
  EXPECT_NE(error.find("belongs to user 1000"), std::string::npos) << error;
  // A link planted by the user is refused too, wherever it points.
  const fs::path planted = folder.Path() / "planted";
  fs::create_directory_symlink("/etc", planted);
  EXPECT_FALSE(history::CheckFolderBelongsToRoot((planted / "kma2700").string(), error));
  EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
  EXPECT_TRUE(
      history::CheckFolderBelongsToRoot((folder.Path() / "root" / "kma2700").string(), error))
      << error;

  const char* oldState = std::getenv("XDG_STATE_HOME");
  const std::string savedState = oldState ? oldState : "";
  const char* oldHistory = std::getenv(history::kHistoryEnvironment);
  const std::string savedHistory = oldHistory ? oldHistory : "";
  setenv("XDG_STATE_HOME", (user / ".local/state").c_str(), 1);
  unsetenv(history::kHistoryEnvironment);
  history::HistoryPlace place;
  EXPECT_FALSE(history::FindHistoryPlace("", place, error));
  EXPECT_NE(error.find("root keeps no history"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(user / ".local/state/kma2700"));
  // A store named outright is still used.
  EXPECT_TRUE(history::FindHistoryPlace((folder.Path() / "h.db").string(), place, error));
  if (oldState)
    setenv("XDG_STATE_HOME", savedState.c_str(), 1);
  else
    unsetenv("XDG_STATE_HOME");
  if (oldHistory) setenv(history::kHistoryEnvironment, savedHistory.c_str(), 1);
}

// A named store in a folder that is not there is refused, and nothing is made; the default
// file's folder is made when missing, and a bare name is kept in the current folder.
TEST(StorePath, ANamedStoreInAMissingFolderIsRefusedAndNothingIsMade) {
  test::TempFolder folder;
  const fs::path missing = folder.Path() / "typo" / "deeper";
  std::ofstream(folder.Path() / "file") << "not a folder";
  struct Case {
    std::string location;
    const char* why;  // null: accepted
  };
  for (const Case& c : {Case{(missing / "h.db").string(), "which does not exist"},
                        Case{(folder.Path() / "file" / "h.db").string(), "which is not a folder"},
                        Case{(folder.Path() / "h.db").string(), nullptr}, Case{"h.db", nullptr}}) {
    SCOPED_TRACE(c.location);
    std::string error;
    EXPECT_EQ(history::CheckNamedStore(c.location, error), c.why == nullptr) << error;
    if (c.why) {
      EXPECT_NE(error.find(c.why), std::string::npos) << error;
    }
    history::HistoryPlace place;
    ASSERT_TRUE(history::FindHistoryPlace(c.location, place, error)) << error;
    EXPECT_TRUE(place.named);
    if (!c.why) continue;
    // Opened to append (as root could make every folder) or to list: refused, nothing made.
    EXPECT_EQ(history::OpenHistoryStore(place, error), nullptr);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
    EXPECT_EQ(history::OpenHistoryReader(c.location, error), nullptr);
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  // A program that records its runs (the window, a station) is told at once, and nothing is made.
  std::string warned;
  EXPECT_EQ(history::RunLog::Open({"Downloader", {}}, (missing / "h.db").string(),
                                  [&warned](const std::string& text) { warned = text; }),
            nullptr);
  EXPECT_NE(warned.find("runs are not recorded: the history"), std::string::npos) << warned;
  EXPECT_NE(warned.find("which does not exist"), std::string::npos) << warned;
  EXPECT_FALSE(fs::exists(folder.Path() / "typo"));
  // The default file is not named: its folder is the program's to make.
  history::HistoryPlace place;
  place.location = (missing / "h.db").string();
  std::string error;
  EXPECT_TRUE(history::CheckNamedStore(place, error)) << error;
}

}  // namespace
}  // namespace kma
