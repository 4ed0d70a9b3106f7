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
#include <string>

#include "platform/linux/instance_lock.h"
#include "platform/single_instance.h"

namespace kma::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kName = "ORB Client V2.01";

// Runs the claim in a child process; what the child got.
InstanceClaim ClaimInChild(const std::string& name) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<InstanceMark> mark;
    std::string error;
    ::_exit(static_cast<int>(ClaimSingleInstance(name, mark, error)));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? static_cast<InstanceClaim>(WEXITSTATUS(status))
                           : InstanceClaim::Failed;
}

// Each test gets a runtime folder of its own.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime_ = fs::temp_directory_path() / ("kma-runtime-" + std::to_string(::getpid()));
    fs::remove_all(runtime_);
    fs::create_directories(runtime_);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(runtime_); }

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
  EXPECT_EQ(ClaimInChild(kName), InstanceClaim::AlreadyRunning);
}

TEST_F(SingleInstanceTest, NextCopyRunsOnceTheFirstLetsGo) {
  ASSERT_EQ(Claim(), InstanceClaim::Acquired) << error_;
  mark_.reset();
  EXPECT_EQ(ClaimInChild(kName), InstanceClaim::Acquired);
  EXPECT_EQ(Claim(), InstanceClaim::Acquired) << error_;  // the child's ended with it
}

TEST_F(SingleInstanceTest, KilledCopyLeavesNothingLocked) {
  int ready[2];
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
  ASSERT_EQ(::read(ready[0], &claimed, 1), 1);
  ASSERT_EQ(static_cast<InstanceClaim>(claimed), InstanceClaim::Acquired);
  EXPECT_EQ(Claim(), InstanceClaim::AlreadyRunning);

  ::kill(holder, SIGKILL);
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
  ASSERT_EQ(::chown(lock.c_str(), 65534, 65534), 0);
  EXPECT_EQ(Claim(), InstanceClaim::Failed);
  EXPECT_THAT(error_, ::testing::HasSubstr("not a file of this user"));
}

TEST_F(SingleInstanceTest, RuntimeFolderThatIsMissingOrAnotherUsersIsPassedOver) {
  // A name of this test's own: the lock goes to /tmp, which other tests and programs share.
  const std::string name = "kma-runtime-test-" + std::to_string(::getpid());
  const fs::path fallback = InstanceLockPath(name, nullptr, ::geteuid());
  std::vector<std::string> folders = {"/nonexistent-runtime-folder"};
  if (::geteuid() == 0) {
    // As under `sudo -E`: the user's folder, with root's program looking at it.
    ASSERT_EQ(::chown(runtime_.c_str(), 65534, 65534), 0);
    folders.push_back(runtime_.string());
  }
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    EXPECT_EQ(Claim(name), InstanceClaim::Acquired) << error_;
    EXPECT_TRUE(fs::exists(fallback));
    EXPECT_FALSE(fs::exists(fs::path(folder) / (name + ".lock")));
    mark_.reset();
    fs::remove(fallback);
  }
}

TEST(InstanceLockPath, RuntimeFolderWhenTheSessionHasOneElseTmpPerUser) {
  struct Case {
    const char* name;
    const char* runtimeDir;
    unsigned uid;
    const char* path;
  };
  const Case cases[] = {
      {kName, "/run/user/1000", 1000, "/run/user/1000/ORB_Client_V2.01.lock"},
      {kName, nullptr, 1000, "/tmp/ORB_Client_V2.01-1000.lock"},
      {kName, "", 0, "/tmp/ORB_Client_V2.01-0.lock"},
      {kName, "run/user/1000", 1000, "/tmp/ORB_Client_V2.01-1000.lock"},  // relative: ignored
      {"../../etc/passwd", "/run/user/7", 7, "/run/user/7/.._.._etc_passwd.lock"},
      {"", "/run/user/7", 7, "/run/user/7/instance.lock"},
      {"系统", nullptr, 5, "/tmp/______-5.lock"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InstanceLockPath(c.name, c.runtimeDir, c.uid), c.path) << c.name;
  }
}

}  // namespace
}  // namespace kma::platform
