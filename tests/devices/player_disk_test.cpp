// Which devices the vendor commands may go to: a simulated player, and a disk the system lists
// as removable, by its node or its letter. Anything else is refused with what it is.

#include "devices/player_disk.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "tests/support/device_names.h"
#include "tests/ui/fake_volumes.h"

namespace kma::devices {
namespace {

using platform::DriveType;

TEST(PlayerDisk, OnlyARemovableDiskOrASimulatedPlayerTakesVendorCommands) {
  test::FakeVolumes volumes;
  volumes.Set('C', DriveType::Fixed, true, "/dev/sda");
  volumes.Set('D', DriveType::Removable, true, "/dev/sdb");
  volumes.Set('E', DriveType::CdRom, false, "/dev/sr0");
  volumes.Set('G', DriveType::Removable, true, R"(\\.\G:)");
  // A file stands for a node that is no disk (a partition, a loop device).
  const std::string existing = (std::filesystem::temp_directory_path() /
                                ("kma-player-disk-test-" + std::to_string(std::random_device{}())))
                                   .string();
  { std::ofstream touch(existing); }
  const struct {
    const char* name;
    bool player;
    const char* found;
  } cases[] = {
      {"sim:chip=0x73", true, ""},
      {"/dev/sdb", true, ""},
      {"D:", true, ""},
      {"g", true, ""},
      {R"(\\.\G:)", true, ""},
      {"/dev/sda", false, "/dev/sda is a fixed disk, not a removable one"},
      {"c:", false, "c: is a fixed disk"},
      {"/dev/sr0", false, "/dev/sr0 is a cdrom disk"},
      // Something that is there but no disk the system lists: refused.
      {existing.c_str(), false, "no disk the system lists is "},
      // Names of nothing (a player just unplugged): the open says what is missing.
      {"/dev/kma-no-such-disk", true, ""},
      {"Z:", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string found;
    EXPECT_EQ(IsPlayerDisk(test::Named(c.name), volumes, found), c.player);
    EXPECT_EQ(found.find(c.found), 0u) << found;
  }
  std::filesystem::remove(existing);
  const std::string refusal =
      NotAPlayerDiskText("/dev/sda", "/dev/sda is a fixed disk, not a removable one");
  const std::size_t option = refusal.find("--any-disk");
  EXPECT_NE(option, std::string::npos) << refusal;
  // What insisting risks is said before the option that insists.
  const std::size_t risk = refusal.find("may change or erase what that disk holds");
  EXPECT_LT(risk, option) << refusal;
}

}  // namespace
}  // namespace kma::devices
