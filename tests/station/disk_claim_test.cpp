// One disk, one writer: claims by lock file, and devices opened under their claim.

#include <gtest/gtest.h>

#include "devices/open_device.h"
#include "platform/disk_lock.h"
#include "tests/support/temp_folder.h"

namespace kma::test {
namespace {

using platform::ClaimResult;

TEST(DiskLockName, KeepsPlainIdentitiesAndSeparatesTheOthers) {
  EXPECT_EQ(platform::DiskLockName("volume-G"), "volume-G.lock");
  const std::string slashed = platform::DiskLockName("sim-/tmp/a/b");
  const std::string underscored = platform::DiskLockName("sim-_tmp_a_b");
  EXPECT_NE(slashed, underscored);
  EXPECT_EQ(slashed.find('/'), std::string::npos);
  EXPECT_TRUE(slashed.starts_with("sim-_tmp_a_b-"));
  const std::string longName = platform::DiskLockName("sim-" + std::string(300, 'x') + "/end");
  EXPECT_LT(longName.size(), 120u);
  EXPECT_NE(longName.find("_end-"), std::string::npos);
  EXPECT_NE(platform::DiskLockName(std::string(300, 'x') + "1"),
            platform::DiskLockName(std::string(300, 'x') + "2"));
}

TEST(DiskClaim, OneHolderAtATimeUntilItLetsGo) {
  TempFolder folder;
  const std::string locks = (folder.Path() / "locks").string();
  std::unique_ptr<platform::DiskClaim> first;
  std::unique_ptr<platform::DiskClaim> second;
  std::string error;
  ASSERT_EQ(platform::ClaimLockFile(locks, "disk-a", first, error), ClaimResult::Claimed) << error;
  EXPECT_EQ(platform::ClaimLockFile(locks, "disk-a", second, error), ClaimResult::InUse);
  EXPECT_NE(error.find("in use"), std::string::npos);
  EXPECT_FALSE(second);
  // Another disk is another lock.
  std::unique_ptr<platform::DiskClaim> other;
  EXPECT_EQ(platform::ClaimLockFile(locks, "disk-b", other, error), ClaimResult::Claimed);
  first.reset();
  EXPECT_EQ(platform::ClaimLockFile(locks, "disk-a", second, error), ClaimResult::Claimed);
}

TEST(DiskClaim, AFolderThatCannotBeMadeFails) {
  TempFolder folder;
  const std::string file = folder.Write("plain", std::vector<std::uint8_t>{1});
  std::unique_ptr<platform::DiskClaim> claim;
  std::string error;
  EXPECT_EQ(platform::ClaimLockFile(file + "/locks", "disk-a", claim, error), ClaimResult::Failed);
  EXPECT_FALSE(error.empty());
}

#if !defined(_WIN32)
TEST(DiskClaim, ADeviceNodeIsClaimedByItsIdentityOnce) {
  // A character device stands in for a disk: claimed by its numbers, held until let go.
  std::unique_ptr<platform::DiskClaim> first;
  std::unique_ptr<platform::DiskClaim> second;
  std::string error;
  ASSERT_EQ(platform::ClaimDisk("/dev/null", first, error), ClaimResult::Claimed) << error;
  ASSERT_TRUE(first);
  EXPECT_EQ(platform::ClaimDisk("/dev/null", second, error), ClaimResult::InUse);
  EXPECT_NE(error.find("/dev/null"), std::string::npos) << error;
  first.reset();
  EXPECT_EQ(platform::ClaimDisk("/dev/null", second, error), ClaimResult::Claimed) << error;
}

TEST(DiskClaim, ANameThatIsNoDeviceIsLeftToTheOpen) {
  std::unique_ptr<platform::DiskClaim> claim;
  std::string error;
  EXPECT_EQ(platform::ClaimDisk("/nonexistent/sdz", claim, error), ClaimResult::Claimed);
  EXPECT_FALSE(claim);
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
