// The single-instance mark across processes: children made with fork claim it while the test
// holds it, or after it let go, or after the holder was killed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/linux/instance_lock.h"
#include "platform/single_instance.h"

namespace kma::platform {
namespace {

namespace fs = std::filesystem;

// Checks who gets the mark from ClaimSingleInstance, where its lock file lands, and that planted
// files are left untouched. Most tests claim into a fixture member, which keeps the mark held, and
// let a forked child compete for it; the child reports its InstanceClaim as its exit status. The
// fixture points XDG_RUNTIME_DIR at a private folder, which children inherit. The tests among
// users unset the variable in a child that has given up root, so the claim goes to the folder
// PrivateMarkFolder names.
constexpr const char* kName = "ORB Client V2.01";

// Runs the claim in a child process; what the child got.
InstanceClaim ClaimInChild(const std::string& name) {
  const pid_t child = ::fork();
  // The child leaves with _exit, which skips destructors and exit handlers: its copy of the
  // fixture's mark_ is not destroyed, and output buffered before the fork is not printed twice.
  // Its own mark ends with the process.
  if (child == 0) {
    std::unique_ptr<InstanceMark> mark;
    std::string error;
    ::_exit(static_cast<int>(ClaimSingleInstance(name, mark, error)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A child ended by a signal has no exit code to read, so it counts as Failed.
  return WIFEXITED(status) ? static_cast<InstanceClaim>(WEXITSTATUS(status))
                           : InstanceClaim::Failed;
}

// Each test gets a runtime folder of its own.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs running side by side apart. Tests within one process
    // share the path, so leftovers are removed first.
    runtime_ = fs::temp_directory_path() / ("kma-runtime-" + std::to_string(::getpid()));
    fs::remove_all(runtime_);
    fs::create_directories(runtime_);
    // The mode after creation depends on the umask, often 0755. A runtime folder open to others is
    // passed over, so without 0700 the lock file would not appear here.
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  // Runs before the members are destroyed, so a mark still in mark_ is held while its lock file is
  // unlinked.
  void TearDown() override { fs::remove_all(runtime_); }

  // The mark goes into a member so that it outlives the call; a local one would be released on
  // return.
  InstanceClaim Claim(const std::string& name = kName) {
    return ClaimSingleInstance(name, mark_, error_);
  }

  fs::path runtime_;
  std::unique_ptr<InstanceMark> mark_;
  std::string error_;
};

TEST_F(SingleInstanceTest, SecondCopyIsRefusedWhileTheFirstRuns) {
  ASSERT_EQ(Claim(), InstanceClaim::Acquired) << error_;
  EXPECT_TRUE(mark_);
  EXPECT_TRUE(fs::exists(runtime_ / "ORB_Client_V2.01.lock"));
  EXPECT_EQ(ClaimInChild(kName), InstanceClaim::AlreadyRunning);
  // Asking twice shows that a refused child, on ending, does not take the holder's mark away.
  EXPECT_EQ(ClaimInChild(kName), InstanceClaim::AlreadyRunning);
}

TEST_F(SingleInstanceTest, NextCopyRunsOnceTheFirstLetsGo) {
  ASSERT_EQ(Claim(), InstanceClaim::Acquired) << error_;
  // Releases the mark while this process lives on, so the release comes from the mark's destructor
  // and not from process exit.
  mark_.reset();
  EXPECT_EQ(ClaimInChild(kName), InstanceClaim::Acquired);
  EXPECT_EQ(Claim(), InstanceClaim::Acquired) << error_;  // the child's ended with it
}

TEST_F(SingleInstanceTest, KilledCopyLeavesNothingLocked) {
  int ready[2];
  // Nothing is written to this pipe, and the child keeps a copy of the write end itself, so its
  // read neither returns data nor sees end of file.
  int never[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(never), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    std::unique_ptr<InstanceMark> mark;
    std::string error;
    const char claimed = static_cast<char>(ClaimSingleInstance(kName, mark, error));
    [[maybe_unused]] ssize_t n = ::write(ready[1], &claimed, 1);
    char nothing;
    n = ::read(never[0], &nothing, 1);  // holds the mark until killed
    ::_exit(0);
  }
  char claimed = -1;
  // Blocks until the child has finished its claim; without this the claim below could win the
  // race.
  ASSERT_EQ(::read(ready[0], &claimed, 1), 1);
  ASSERT_EQ(static_cast<InstanceClaim>(claimed), InstanceClaim::Acquired);
  EXPECT_EQ(Claim(), InstanceClaim::AlreadyRunning);

  ::kill(holder, SIGKILL);
  // kill returns before the process is gone. Only after the wait are its descriptors surely
  // closed, so the last claim must come after it.
  int status = 0;
  ::waitpid(holder, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Claim(), InstanceClaim::Acquired) << error_;
  for (int fd : {ready[0], ready[1], never[0], never[1]}) ::close(fd);
}

TEST_F(SingleInstanceTest, OtherNamesDoNotMeet) {
  ASSERT_EQ(Claim(), InstanceClaim::Acquired) << error_;
  EXPECT_EQ(ClaimInChild("another program"), InstanceClaim::Acquired);
}

TEST_F(SingleInstanceTest, LinkInPlaceOfTheLockFileIsNotFollowed) {
  // The target does not exist, so an open that followed the link and created the file would leave
  // it behind for the last check to find.
  const fs::path target = runtime_ / "elsewhere";
  fs::create_symlink(target, runtime_ / "ORB_Client_V2.01.lock");
  EXPECT_EQ(Claim(), InstanceClaim::Failed);
  EXPECT_THAT(error_, ::testing::HasSubstr("ORB_Client_V2.01.lock"));
  EXPECT_FALSE(fs::exists(target));
}

TEST_F(SingleInstanceTest, LockFileOfAnotherUserIsNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another user";
  const fs::path lock = runtime_ / "ORB_Client_V2.01.lock";
  { std::ofstream(lock) << ""; }
  // Root could open this file whatever its mode, so the refusal has to come from looking at the
  // owner.
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Claim(), InstanceClaim::Failed);
  EXPECT_THAT(error_, ::testing::HasSubstr("not a file of this user alone"));
}

TEST_F(SingleInstanceTest, LockFileWithOtherLinksIsNeitherUsedNorWritten) {
  const fs::path precious = runtime_ / "precious.txt";
  { std::ofstream(precious) << "keep me"; }
  // Both names lead to one inode owned by this user. The second link is what rules it out, and
  // writing to the lock file would change precious.txt.
  fs::create_hard_link(precious, runtime_ / "ORB_Client_V2.01.lock");
  EXPECT_EQ(Claim(), InstanceClaim::Failed);
  EXPECT_THAT(error_, ::testing::HasSubstr("not a file of this user alone"));
  std::ifstream in(precious);
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "keep me");
}

TEST_F(SingleInstanceTest, TheLockFileStaysEmpty) {
  ASSERT_EQ(Claim(), InstanceClaim::Acquired) << error_;
  // The mark lies in the lock and not in the content: no process id or other text is written.
  EXPECT_EQ(fs::file_size(runtime_ / "ORB_Client_V2.01.lock"), 0u);
}

TEST_F(SingleInstanceTest, RuntimeFolderThatIsMissingOrNotPrivateIsPassedOver) {
  // A name of this test's own: the lock goes to the user's folder in /tmp, which other tests
  // and programs share.
  const std::string name = "kma-runtime-test-" + std::to_string(::getpid());
  const fs::path fallback = InstanceLockPath(name, PrivateMarkFolder(::geteuid()));
  const fs::path open = runtime_ / "open";
  fs::create_directory(open);
  // Mode 0755: others may read and enter but not write, which is already enough for the folder to
  // be passed over.
  fs::permissions(open, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  const fs::path link = runtime_ / "link";
  // This folder would do if named directly, so the link to it is the only reason for passing it
  // over.
  const fs::path privateFolder = runtime_ / "private";
  fs::create_directory(privateFolder);
  fs::permissions(privateFolder, fs::perms::owner_all, fs::perm_options::replace);
  fs::create_directory_symlink(privateFolder, link);
  std::vector<std::string> folders = {"/nonexistent-runtime-folder", open.string(), link.string(),
                                      "relative/runtime"};
  if (::geteuid() == 0) {
    // As under `sudo -E`: the user's folder, with root's program looking at it.
    const fs::path others = runtime_ / "others";
    fs::create_directory(others);
    fs::permissions(others, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    folders.push_back(others.string());
  }
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    // An unusable runtime folder is no failure: the claim still succeeds, with its lock file in
    // the fallback folder.
    EXPECT_EQ(Claim(name), InstanceClaim::Acquired) << error_;
    EXPECT_TRUE(fs::exists(fallback));
    EXPECT_FALSE(fs::exists(fs::path(folder) / (LockFileStem(name) + ".lock")));
    // Released and removed in each round, so that the next round's check finds a file made by its
    // own claim.
    mark_.reset();
    fs::remove(fallback);
  }
  const fs::path folder = PrivateMarkFolder(::geteuid());
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Another local user plants something where a user's marks go, in /tmp. The user's copy is
// neither kept from running nor made to write into anything: the claim fails (the program then
// runs without noticing a second copy), and what was planted stays as it was.
// User ids of a test's own: their mark folders in /tmp are named after them, and every test of
// every build tree on the machine may run at the same time. Two ids per running test process,
// far above the ids of real accounts.
uid_t TestUserId(int which) {
  // Process 1234 gets 3002468 and 3002469. The modulo keeps the result at 4999999 or below, so
  // process ids a million apart share a pair.
  return static_cast<uid_t>(3'000'000 + 2 * (::getpid() % 1'000'000) + which);
}

TEST(SingleInstanceAmongUsers, WhatAnotherUserPlantsIsNeitherUsedNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const uid_t kUser = TestUserId(0);      // whose copy starts
  const uid_t kIntruder = TestUserId(1);  // who planted something first
  const fs::path folder = PrivateMarkFolder(kUser);
  const fs::path usersFiles =
      fs::temp_directory_path() / ("kma-users-file-" + std::to_string(::getpid()));
  fs::create_directories(usersFiles);
  const fs::path precious = usersFiles / "precious.txt";
  const fs::path usersFolder = usersFiles / "folder";

  struct Plant {
    const char* kind;
    std::function<void()> make;
  };
  // lchown changes a symbolic link itself; chown would follow it and hand the user's folder to the
  // intruder.
  auto own = [](const fs::path& path, uid_t uid) {
    ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
  };
  // Each entry is made at the exact path of the user's mark folder. The hard link gets no change
  // of owner, because it shares its inode with the user's own file.
  const Plant plants[] = {
      {"file of the intruder",
       [&] {
         std::ofstream(folder) << "x";
         own(folder, kIntruder);
       }},
      {"link to a folder of the user's",
       [&] {
         fs::create_directory_symlink(usersFolder, folder);
         own(folder, kIntruder);
       }},
      {"FIFO of the intruder",
       [&] {
         // Opening a FIFO can block until the other end is opened, so this case also shows that
         // the claim returns.
         ASSERT_EQ(::mkfifo(folder.c_str(), 0666), 0);
         own(folder, kIntruder);
       }},
      {"folder of the intruder",
       [&] {
         fs::create_directory(folder);
         // Mode 0777 would let the user create a lock file here, so permissions alone would not
         // stop the claim.
         fs::permissions(folder, fs::perms::all, fs::perm_options::replace);
         own(folder, kIntruder);
       }},
      {"private folder of the intruder",
       [&] {
         fs::create_directory(folder);
         // The mode is just what a mark folder should have; only the owner is wrong.
         fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
         own(folder, kIntruder);
       }},
      {"hard link to a file of the user's", [&] { fs::create_hard_link(precious, folder); }},
  };
  for (const Plant& plant : plants) {
    SCOPED_TRACE(plant.kind);
    // For a planted link this removes the link and not the folder behind it. The user's files are
    // then rebuilt before the plant, since the hard link needs precious.txt to exist.
    fs::remove_all(folder);
    fs::remove_all(usersFolder);
    fs::create_directory(usersFolder);
    fs::permissions(usersFolder, fs::perms::owner_all, fs::perm_options::replace);
    own(usersFolder, kUser);
    { std::ofstream(precious) << "keep me"; }
    own(precious, kUser);
    plant.make();
    struct stat before {};
    ASSERT_EQ(::lstat(folder.c_str(), &before), 0);

    // The exit status has room only for the claim, so the error text comes back through a pipe.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      ::unsetenv("XDG_RUNTIME_DIR");
      // The group goes first: once setuid has given up root, setgid to another group would be
      // refused.
      if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(100);
      std::unique_ptr<InstanceMark> mark;
      std::string error;
      const InstanceClaim claim = ClaimSingleInstance(kName, mark, error);
      [[maybe_unused]] const ssize_t n = ::write(report[1], error.data(), error.size());
      ::_exit(static_cast<int>(claim));
    }
    ::close(report[1]);
    std::string error;
    char buffer[256];
    // Ends when the last write end is closed, which is why the parent closed its own copy first.
    // Reading before waitpid also keeps a long message from blocking the child on a full pipe.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) error.append(buffer, n);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(InstanceClaim::Failed)) << error;
    EXPECT_THAT(error, ::testing::HasSubstr(folder.string()));

    struct stat after {};
    ASSERT_EQ(::lstat(folder.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_size, before.st_size);
    std::ifstream in(precious);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    // A lock file made through the planted link would show up here.
    EXPECT_TRUE(fs::is_empty(usersFolder));
  }
  fs::remove_all(folder);
  fs::remove_all(usersFiles);
}

// Without anything planted the same user gets a private folder of its own and the mark.
TEST(SingleInstanceAmongUsers, TheUsersOwnFolderIsMadePrivate) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const uid_t kUser = TestUserId(0);
  const fs::path folder = PrivateMarkFolder(kUser);
  fs::remove_all(folder);
  const pid_t child = ::fork();
  if (child == 0) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::umask(0);
    // The umask was cleared just before, so the 0700 checked below must come from the mode the
    // claim sets and not from an inherited umask.
    if (::setgid(kUser) != 0 || ::setuid(kUser) != 0) ::_exit(100);
    std::unique_ptr<InstanceMark> mark;
    std::string error;
    ::_exit(static_cast<int>(ClaimSingleInstance(kName, mark, error)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(InstanceClaim::Acquired));
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_uid, kUser);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  fs::remove_all(folder);
}

TEST(InstanceLockPath, OneFileInTheFolderNamedAfterTheMark) {
  struct Case {
    const char* name;
    const char* folder;
    const char* path;
  };
  // Slashes become underscores while dots stay, so "../../etc/passwd" turns into one file name and
  // cannot leave the folder. An empty name falls back to "instance". The last name is two
  // characters of three UTF-8 bytes each, and each byte gives one underscore, six in all.
  const Case cases[] = {
      {kName, "/run/user/1000", "/run/user/1000/ORB_Client_V2.01.lock"},
      {kName, "/tmp/kma2700-1000", "/tmp/kma2700-1000/ORB_Client_V2.01.lock"},
      {"../../etc/passwd", "/run/user/7", "/run/user/7/.._.._etc_passwd.lock"},
      {"", "/run/user/7", "/run/user/7/instance.lock"},
      {"系统", "/tmp/kma2700-5", "/tmp/kma2700-5/______.lock"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstanceLockPath(c.name, c.folder), c.path) << c.name;
  }
  EXPECT_EQ(PrivateMarkFolder(1000), "/tmp/kma2700-1000");
}

}  // namespace
}  // namespace kma::platform
