// One disk, one writer: claims on the disk itself, and devices opened under their claim.

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include "devices/open_device.h"
#include "platform/disk_lock.h"
#include "tests/support/device_names.h"
#include "tests/support/temp_folder.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace kma::test {
namespace {

using platform::ClaimResult;

#if !defined(_WIN32)
// A block device nobody else uses: an unbound loop device (root may open one; elsewhere the
// tests that need it are skipped).
std::string FreeLoopDevice() {
  for (int n = 7; n >= 0; --n) {
    const std::string path = "/dev/loop" + std::to_string(n);
    const int fd = ::open(path.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
  }
  return {};
}

TEST(DiskClaim, ABlockDeviceIsOpenedExclusivelyOnceUntilLetGo) {
  const std::string disk = FreeLoopDevice();
  if (disk.empty()) GTEST_SKIP() << "no block device this test may open exclusively";
  std::unique_ptr<platform::DiskClaim> first;
  std::unique_ptr<platform::DiskClaim> second;
  std::string error;
  ASSERT_EQ(platform::ClaimDisk(test::Named(disk), first, error), ClaimResult::Claimed) << error;
  ASSERT_TRUE(first);
  EXPECT_EQ(platform::ClaimDisk(test::Named(disk), second, error), ClaimResult::InUse);
  EXPECT_NE(error.find(disk + " is in use by another program"), std::string::npos) << error;
  EXPECT_FALSE(second);
  // The kernel itself keeps the disk: any exclusive opener is refused, ours or not.
  const int other = ::open(disk.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
  EXPECT_LT(other, 0);
  EXPECT_EQ(errno, EBUSY);
  if (other >= 0) ::close(other);
  first.reset();
  EXPECT_EQ(platform::ClaimDisk(test::Named(disk), second, error), ClaimResult::Claimed) << error;
}

TEST(DiskClaim, AnExclusiveOpenerOutsideKeepsTheDiskFromUs) {
  const std::string disk = FreeLoopDevice();
  if (disk.empty()) GTEST_SKIP() << "no block device this test may open exclusively";
  const int holder = ::open(disk.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  std::unique_ptr<platform::DiskClaim> claim;
  std::string error;
  EXPECT_EQ(platform::ClaimDisk(test::Named(disk), claim, error), ClaimResult::InUse);
  std::string openError;
  bool inUse = false;
  EXPECT_FALSE(devices::OpenDeviceOrTellInUse(disk, openError, inUse));
  EXPECT_TRUE(inUse);
  ::close(holder);
}

TEST(DiskClaim, NoFileIsMadeForAClaim) {
  // Nothing another user could hold: the shared folders of earlier versions stay untouched.
  const std::string disk = FreeLoopDevice();
  if (disk.empty()) GTEST_SKIP() << "no block device this test may open exclusively";
  struct stat before {};
  const bool hadRunLock = ::stat("/run/lock/kma2700", &before) == 0;
  const bool hadTmp = ::stat("/tmp/kma2700-locks", &before) == 0;
  std::unique_ptr<platform::DiskClaim> claim;
  std::string error;
  ASSERT_EQ(platform::ClaimDisk(test::Named(disk), claim, error), ClaimResult::Claimed) << error;
  struct stat after {};
  EXPECT_EQ(::stat("/run/lock/kma2700", &after) == 0, hadRunLock);
  EXPECT_EQ(::stat("/tmp/kma2700-locks", &after) == 0, hadTmp);
}

TEST(DiskClaim, NamesThatAreNoBlockDeviceAreLeftToTheOpen) {
  // A character device (an sg node is one) is claimed by the pass-through's own exclusive open.
  for (const char* name : {"/nonexistent/sdz", "/dev/null"}) {
    std::unique_ptr<platform::DiskClaim> claim;
    std::string error;
    EXPECT_EQ(platform::ClaimDisk(test::Named(name), claim, error), ClaimResult::Claimed) << name;
    EXPECT_FALSE(claim) << name;
  }
}
#endif

TEST(OpenDevice, ASimulatedPlayersFlashFileHasOneOpenerAtATime) {
  TempFolder folder;
  const std::string device = "sim:chip=0x73,file=" + (folder.Path() / "p.flash").string();
  std::string error;
  bool inUse = false;
  platform::DeviceHandle first = devices::OpenDeviceOrTellInUse(device, error, inUse);
  ASSERT_TRUE(first) << error;
  EXPECT_FALSE(inUse);
  // The same file named another way is the same player.
  const std::string again =
      "sim:file=" + (folder.Path() / "." / "p.flash").string() + ",latency-us=1";
  EXPECT_FALSE(devices::OpenDeviceOrTellInUse(again, error, inUse));
  EXPECT_TRUE(inUse);
  EXPECT_NE(error.find("p.flash"), std::string::npos) << error;
  EXPECT_NE(error.find("in use"), std::string::npos) << error;
  // The file itself is held: nothing is made beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
  first->Close();
  EXPECT_TRUE(devices::OpenDeviceOrTellInUse(again, error, inUse)) << error;
  EXPECT_FALSE(inUse);
}

TEST(OpenDevice, PlayersWithoutAFlashFileAreNeverShared) {
  std::string error;
  platform::DeviceHandle first = devices::OpenDevice("sim:chip=0x73", error);
  platform::DeviceHandle second = devices::OpenDevice("sim:chip=0x73", error);
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
}

TEST(OpenDevice, AMalformedSimulatedPlayerIsNotInUse) {
  std::string error;
  bool inUse = true;
  EXPECT_FALSE(devices::OpenDeviceOrTellInUse("sim:bogus=1", error, inUse));
  EXPECT_FALSE(inUse);
  EXPECT_NE(error.find("bogus"), std::string::npos);
}

}  // namespace
}  // namespace kma::test
