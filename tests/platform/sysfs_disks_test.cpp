// Reading disks from sysfs text and from a fake sysfs tree; drive letters for disks.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/disk_events.h"
#include "platform/linux/letter_table.h"
#include "platform/linux/sysfs_disks.h"
#include "tests/platform/fake_sysfs.h"

namespace kma::platform::disks {
namespace {

// Checks how disks are found and named, from raw text up to drive letters. The first tests feed
// strings and property maps to the parsers; the SysfsDisks tests then read a fake tree on disk, so
// no real hardware matters. DiskEntry links the parts: it is built from properties or listed from
// the tree, sorted by when it was first seen, and handed to LetterTable under its kernel name. The
// last test turns property sets into disk events and makes sure that unrelated ones give nothing.
TEST(ParseSysfsNumber, ReadsWholeNumbersOnly) {
  // One closing newline is accepted, as sysfs files end with one, but the rest must be digits
  // throughout. The largest 64-bit value still reads, and one more gives no value instead of
  // wrapping to 0.
  const std::map<std::string, std::optional<std::uint64_t>> cases = {
      {"1\n", 1},
      {"0", 0},
      {"262144\n", 262144},
      {"18446744073709551615\n", 18446744073709551615u},
      {"18446744073709551616\n", std::nullopt},  // too large
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"12a\n", std::nullopt},
      {"-1\n", std::nullopt},
      {"1 2\n", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseSysfsNumber(text), value) << text;
}

TEST(ParseKeyValueLines, ReadsAUeventFile) {
  // The split is at the first equals sign, so "A=b=c" gives A the value "b=c". A line without the
  // sign, or with nothing before it, is dropped and the lines after it are still read.
  const Properties properties =
      ParseKeyValueLines("MAJOR=8\nMINOR=16\nDEVNAME=sdb\nnot a property\n=empty\nA=b=c\n");
  const Properties expected = {{"MAJOR", "8"}, {"MINOR", "16"}, {"DEVNAME", "sdb"}, {"A", "b=c"}};
  EXPECT_EQ(properties, expected);
}

// "virtual" has to match as a whole path component: "/devices/virtualbox" merely starts the same
// way and counts as hardware. So does an empty path.
TEST(IsVirtualDevpath, OnlyDevicesWithoutHardwareAreVirtual) {
  EXPECT_TRUE(IsVirtualDevpath("/devices/virtual/block/loop0"));
  EXPECT_TRUE(IsVirtualDevpath("/devices/virtual/block/zram0"));
  EXPECT_FALSE(IsVirtualDevpath("/devices/pci0000:00/0000:00:14.0/usb1/1-2/block/sdb"));
  EXPECT_FALSE(IsVirtualDevpath("/devices/virtualbox/block/sda"));
  EXPECT_FALSE(IsVirtualDevpath(""));
}

TEST(DiskFromProperties, NodeComesFromDevnameInEitherForm) {
  const std::string devpath = "/devices/pci0000:00/usb1/block/sdb";
  struct Case {
    Properties properties;
    std::string devnode;
  };
  // A bare name is put under the device root and an absolute one is kept, so both forms end at
  // /dev/sdb. Subfolders in the name survive.
  const Case cases[] = {
      {{{"DEVNAME", "sdb"}}, "/dev/sdb"},       // as the kernel sends it
      {{{"DEVNAME", "/dev/sdb"}}, "/dev/sdb"},  // as udev sends it
      {{{"DEVNAME", "disk/by-x/sdb"}}, "/dev/disk/by-x/sdb"},
      {{}, "/dev/sdb"},  // no DEVNAME: the kernel name
  };
  for (const Case& c : cases) {
    const DiskEntry disk = DiskFromProperties(devpath, c.properties, "/dev");
    // The name comes from the last part of the devpath, so it stays "sdb" even where DEVNAME is
    // "disk/by-x/sdb".
    EXPECT_EQ(disk.name, "sdb");
    EXPECT_EQ(disk.devpath, devpath);
    EXPECT_EQ(disk.devnode, c.devnode);
  }
  const DiskEntry numbered =
      DiskFromProperties(devpath, {{"DISKSEQ", "42"}, {"MAJOR", "11"}}, "/dev");
  EXPECT_EQ(numbered.diskseq, 42u);
  EXPECT_EQ(numbered.major, 11u);
}

TEST(SortFirstSeen, NumberedDisksFirstThenByName) {
  // The numbers compare as numbers: 2, 9, 12 puts sr0, sdb and sda in that order, whereas compared
  // as text 12 would come before 9. The two disks without a number follow by name, though sdz is
  // listed before sdc.
  std::vector<DiskEntry> disks = {{.name = "sdb", .diskseq = 9},
                                  {.name = "sdz"},
                                  {.name = "sda", .diskseq = 12},
                                  {.name = "sdc"},
                                  {.name = "sr0", .diskseq = 2}};
  SortFirstSeen(disks);
  std::vector<std::string> names;
  for (const auto& disk : disks) names.push_back(disk.name);
  EXPECT_EQ(names, (std::vector<std::string>{"sr0", "sdb", "sda", "sdc", "sdz"}));
}

TEST(SysfsDisks, ListsWholeDisksOfTheTreeInTheOrderFirstSeen) {
  test::FakeSysfs tree("sysfs-list");
  const SysfsDisks sysfs(tree.Options().sysfsRoot, tree.Options().devRoot);
  const std::vector<DiskEntry> disks = sysfs.List();
  std::vector<std::string> names;
  for (const auto& disk : disks) names.push_back(disk.name);
  // nvme0c0n1 is hidden; sda1 is a partition and not in block/.
  EXPECT_EQ(names, (std::vector<std::string>{"loop0", "sr0", "sda", "nvme0n1", "sdc", "sdb"}));

  // Picked by position, which relies on the order checked just above.
  const DiskEntry& loop = disks[0];
  EXPECT_EQ(loop.devpath, "/devices/virtual/block/loop0");
  EXPECT_EQ(loop.major, 7u);
  const DiskEntry& player = disks[5];
  EXPECT_EQ(
      player.devpath,
      "/devices/pci0000_00/0000_00_14.0/usb1/1-2/1-2_1.0/host6/target6_0_0/6_0_0_0/block/sdb");
  // The node lies under the tree's own device root, not the real /dev.
  EXPECT_EQ(player.devnode, tree.Node("sdb"));
  EXPECT_EQ(player.diskseq, 9u);
}

TEST(SysfsDisks, ReadsRemovableAndSizeOfADisk) {
  test::FakeSysfs tree("sysfs-attributes");
  const SysfsDisks sysfs(tree.Options().sysfsRoot, tree.Options().devRoot);
  EXPECT_EQ(sysfs.Removable("sdb"), true);
  EXPECT_EQ(sysfs.Removable("sda"), false);
  // The tree's size figure counts units of 512 bytes, so 262144 of them make 134217728 bytes.
  EXPECT_EQ(sysfs.SizeBytes("sdb"), 262144u * 512);
  // A size of 0 is an answer about a disk that exists; the unknown sdz below gives no value at
  // all. Callers can tell the two apart.
  EXPECT_EQ(sysfs.SizeBytes("sdc"), 0u);
  EXPECT_EQ(sysfs.Removable("sdz"), std::nullopt);
  EXPECT_EQ(sysfs.SizeBytes("sdz"), std::nullopt);
  EXPECT_EQ(sysfs.SizeBytes("../block/sdb"), std::nullopt);  // names never leave block/
}

// A system without the folder gives an empty list, not an exception.
TEST(SysfsDisks, MissingTreeListsNothing) {
  const SysfsDisks sysfs("/nonexistent-sysfs", "/dev");
  EXPECT_TRUE(sysfs.List().empty());
}

// ---- Letters ------------------------------------------------------------------------------

DiskEntry Disk(const std::string& name) {
  // The fields not named here keep their defaults, so these disks have no devpath from a tree.
  return {.name = name, .devnode = "/dev/" + name};
}

// A letter belongs to a disk name from Assign until Release. Asking again for a present disk
// changes nothing, which keeps letters steady when the same disk is reported twice.
TEST(LetterTable, LettersFromCUpwardStableWhilePresentLowestFreeReused) {
  LetterTable letters;
  EXPECT_EQ(letters.Assign(Disk("sda")), 'C');
  EXPECT_EQ(letters.Assign(Disk("sdb")), 'D');
  EXPECT_EQ(letters.Assign(Disk("sdc")), 'E');
  EXPECT_EQ(letters.Assign(Disk("sdb")), 'D');  // seen before: same letter
  EXPECT_EQ(letters.Release("sdb"), 'D');
  EXPECT_EQ(letters.LetterOf("sdb"), std::nullopt);
  EXPECT_EQ(letters.At('D'), nullptr);
  EXPECT_EQ(letters.LetterOf("sdc"), 'E');  // the others keep theirs
  // C and E are taken at this point, so the gap at D is filled before F is used.
  EXPECT_EQ(letters.Assign(Disk("sdd")), 'D');
  EXPECT_EQ(letters.At('D')->name, "sdd");
  // Releasing a disk that never had a letter reports none, and the line below shows that the table
  // is unchanged.
  EXPECT_EQ(letters.Release("sdz"), std::nullopt);
  EXPECT_EQ(letters.Letters(), (std::vector<char>{'C', 'D', 'E'}));
}

// C to Z makes 24 letters, the last being 'C' + 23. One disk more gets none, and no letter is
// taken from another disk for it.
TEST(LetterTable, TwentyFourLettersThenNone) {
  LetterTable letters;
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(letters.Assign(Disk("disk" + std::to_string(i))), static_cast<char>('C' + i));
  }
  EXPECT_EQ(letters.Assign(Disk("one-too-many")), std::nullopt);
  // '@' and '[' are the characters just before 'A' and just after 'Z', so they probe the edges of
  // the range. 'c' shows that lower case is not folded to upper case.
  for (char letter : {'A', 'B', '[', '@', 'c'}) EXPECT_EQ(letters.At(letter), nullptr) << letter;
}

// ---- Disk events --------------------------------------------------------------------------

TEST(DiskEventFromProperties, OnlyWholeDisksComingOrGoingAndTheirMedia) {
  // A complete event that is accepted as it stands. The cases below copy it and alter as little as
  // possible, so the altered key explains the result.
  const Properties usbDisk = {{"ACTION", "add"},   {"SUBSYSTEM", "block"},
                              {"DEVTYPE", "disk"}, {"DEVPATH", "/devices/usb1/block/sdd"},
                              {"DEVNAME", "sdd"},  {"DISKSEQ", "14"}};
  const auto add = DiskEventFromProperties(usbDisk, "/dev");
  ASSERT_TRUE(add);
  EXPECT_EQ(add->action, DiskAction::Add);
  EXPECT_EQ(add->disk.name, "sdd");
  EXPECT_EQ(add->disk.devnode, "/dev/sdd");
  EXPECT_EQ(add->disk.diskseq, 14u);

  Properties removal = usbDisk;
  removal["ACTION"] = "remove";
  ASSERT_TRUE(DiskEventFromProperties(removal, "/dev"));
  EXPECT_EQ(DiskEventFromProperties(removal, "/dev")->action, DiskAction::Remove);

  // Two keys change here: "change" counts as a medium change only together with DISK_MEDIA_CHANGE,
  // and the first entry in the list below shows it refused alone.
  Properties medium = usbDisk;
  medium["ACTION"] = "change";
  medium["DISK_MEDIA_CHANGE"] = "1";
  ASSERT_TRUE(DiskEventFromProperties(medium, "/dev"));
  EXPECT_EQ(DiskEventFromProperties(medium, "/dev")->action, DiskAction::MediumChange);

  // The two DEVPATH entries leave no disk name, as one is empty and the other ends in a slash with
  // nothing after it.
  const std::pair<const char*, const char*> others[] = {
      {"ACTION", "change"}, {"ACTION", "bind"}, {"DEVTYPE", "partition"},
      {"SUBSYSTEM", "bdi"}, {"DEVPATH", ""},    {"DEVPATH", "/devices/usb1/block/"},
  };
  for (const auto& [key, value] : others) {
    // A fresh copy each time, so one altered key cannot hide the effect of the next.
    Properties other = usbDisk;
    other[key] = value;
    EXPECT_FALSE(DiskEventFromProperties(other, "/dev")) << key << "=" << value;
  }
  // A missing key is a different case from a wrong value, and it too must give no event.
  Properties withoutAction = usbDisk;
  withoutAction.erase("ACTION");
  EXPECT_FALSE(DiskEventFromProperties(withoutAction, "/dev"));
}

}  // namespace
}  // namespace kma::platform::disks
