// The files of the user's own records on this system: what a path is, folders and files made
// for the user, records waiting under a folder whose name is not ASCII, and where the history
// lives by default.
#include "platform/user_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "history/history_store.h"
#include "history/pending_records.h"
#include "tests/history/sample_records.h"
#include "tests/support/temp_folder.h"

namespace kma {
namespace {

namespace fs = std::filesystem;
using platform::PathKind;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path FromUtf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

// Sets an environment variable for one test and puts the old value back after it.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(old_ ? old_->c_str() : nullptr); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const char* value) {
#ifdef _WIN32
    // An empty value removes the variable, from the C library's copy and the system's.
    _putenv_s(name_.c_str(), value ? value : "");
#else
    if (value)
      setenv(name_.c_str(), value, 1);
    else
      unsetenv(name_.c_str());
#endif
  }
  std::string name_;
  std::optional<std::string> old_;
};

TEST(UserFiles, WhatAPathIsIsToldWithoutFollowingALink) {
  test::TempFolder folder;
  const fs::path file = folder.Path() / "history.db";
  std::ofstream(file) << "x";
  struct Case {
    std::string path;
    PathKind kind;
  };
  std::vector<Case> cases = {
      {Utf8(folder.Path() / "missing.db"), PathKind::Missing},
      {Utf8(folder.Path() / "no folder" / "missing.db"), PathKind::Missing},
      {Utf8(file), PathKind::File},
      {Utf8(folder.Path()), PathKind::Folder},
#ifdef _WIN32
      {"NUL", PathKind::CharacterDevice},
#else
      {"/dev/null", PathKind::CharacterDevice},
#endif
  };
#ifndef _WIN32
  fs::create_symlink(file, folder.Path() / "link.db");
  cases.push_back({Utf8(folder.Path() / "link.db"), PathKind::Link});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    platform::PathFacts facts;
    std::string error;
    ASSERT_TRUE(platform::LookAtPath(c.path, facts, error)) << error;
    EXPECT_EQ(facts.kind, c.kind);
  }
}

TEST(UserFiles, ANewFileIsWrittenWholeAndOneThatIsThereIsKept) {
  test::TempFolder folder;
  const std::string records = Utf8(folder.Path() / "记录");
  std::string error;
  ASSERT_TRUE(platform::MakeUserFolder(records, error)) << error;
  ASSERT_TRUE(platform::MakeUserFolder(records, error)) << "made twice: " << error;
  const std::string file = records + platform::PathSeparator() + "a.json";
  ASSERT_TRUE(platform::WriteNewFileWhole(file, "first\n", error)) << error;
  ASSERT_TRUE(platform::WriteNewFileWhole(file, "second\n", error)) << error;
  std::string text;
  ASSERT_TRUE(platform::ReadFileNoLink(file, 1 << 20, text, error)) << error;
  EXPECT_EQ(text, "first\n");
  // Nothing is left beside it: the hidden file it was written to has gone.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(FromUtf8(records))) {
    names.push_back(Utf8(entry.path().filename()));
  }
  EXPECT_EQ(names, std::vector<std::string>{"a.json"});
  platform::RemoveUserFile(file);
  EXPECT_FALSE(platform::ReadFileNoLink(file, 1 << 20, text, error));
  EXPECT_NE(error.find("a.json"), std::string::npos) << error;
}

TEST(UserFiles, AFileWhereTheFolderShouldBeIsRefused) {
  test::TempFolder folder;
  std::ofstream(folder.Path() / "pending") << "x";
  std::string error;
  EXPECT_FALSE(platform::MakeUserFolder(Utf8(folder.Path() / "pending"), error));
  EXPECT_NE(error.find("is not a folder of this user's"), std::string::npos) << error;
}

// Records wait, come back whole and go, also under a folder whose name is not ASCII (a user
// name in Chinese, on Windows a path the system's code page may not hold).
TEST(UserFiles, PendingRecordsWaitUnderAnyFolderName) {
  test::TempFolder folder;
  const std::string pending = Utf8(folder.Path() / "用户" / "history.db-pending");
  fs::create_directory(folder.Path() / "用户");
  const history::RunRecord first = test::SampleRecord(1);
  const history::RunRecord second = test::SampleRecord(2);
  std::string error;
  ASSERT_TRUE(history::KeepPending(pending, first, error)) << error;
  ASSERT_TRUE(history::KeepPending(pending, second, error)) << error;
  const std::vector<std::string> files = history::PendingFiles(pending);
  ASSERT_EQ(files.size(), 2u);
  std::vector<history::RunRecord> read;
  for (const std::string& file : files) {
    history::RunRecord record;
    ASSERT_TRUE(history::ReadPending(file, record, error)) << error;
    read.push_back(record);
    history::RemovePending(file);
  }
  EXPECT_TRUE(read == (std::vector<history::RunRecord>{first, second}) ||
              read == (std::vector<history::RunRecord>{second, first}));
  EXPECT_TRUE(history::PendingFiles(pending).empty());
}

#ifdef _WIN32
TEST(HistoryLocation, TheDefaultFileIsInTheLocalApplicationDataFolder) {
  {
    ScopedVariable local("LOCALAPPDATA", "D:\\Users\\op\\AppData\\Local");
    EXPECT_EQ(history::DefaultHistoryPath(), "D:\\Users\\op\\AppData\\Local\\KMA2700\\history.db");
  }
  {
    // A relative value is not a folder to trust: the system's known folder is taken.
    ScopedVariable local("LOCALAPPDATA", "Local");
    const std::string path = history::DefaultHistoryPath();
    EXPECT_TRUE(path.ends_with("\\KMA2700\\history.db")) << path;
    EXPECT_EQ(path.find("Local\\KMA2700"),
              path.size() - std::string("Local\\KMA2700\\history.db").size())
        << path;
    EXPECT_EQ(path[1], ':') << path;
  }
}
#endif

// A server location where the build has no client library is refused in one line, the
// password unshown; where it has one the place is the server, with the default file as outbox.
TEST(HistoryLocation, AServerIsRefusedInOneLineWhereTheBuildHasNoClientLibrary) {
  test::TempFolder folder;
#ifdef _WIN32
  ScopedVariable local("LOCALAPPDATA", Utf8(folder.Path()).c_str());
  EXPECT_FALSE(history::PostgresUnavailable().empty());
#else
  ScopedVariable state("XDG_STATE_HOME", Utf8(folder.Path()).c_str());
#endif
  for (const std::string location :
       {"postgresql://kma:s3cret@db/history", "host=db dbname=history password=s3cret"}) {
    SCOPED_TRACE(location);
    history::HistoryPlace place;
    std::string error;
    const std::string unavailable = history::PostgresUnavailable();
    if (unavailable.empty()) {
      ASSERT_TRUE(history::FindHistoryPlace(location, place, error)) << error;
      EXPECT_TRUE(place.server);
      EXPECT_EQ(place.localFile, history::DefaultHistoryPath());
    } else {
      EXPECT_FALSE(history::FindHistoryPlace(location, place, error));
      EXPECT_EQ(error, unavailable);
      EXPECT_EQ(error.find('\n'), std::string::npos);
      EXPECT_EQ(error.find("s3cret"), std::string::npos);
      EXPECT_FALSE(history::OpenHistoryReader(location, error));
      EXPECT_EQ(error, unavailable);
    }
  }
  // A file is a file on every build.
  history::HistoryPlace place;
  std::string error;
  ASSERT_TRUE(history::FindHistoryPlace(Utf8(folder.Path() / "h.db"), place, error)) << error;
  EXPECT_FALSE(place.server);
}

}  // namespace
}  // namespace kma
