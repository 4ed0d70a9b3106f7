// The letter table over a fake sysfs tree: letters, drive types, free-space answers, device
// paths, and how disks coming and going change them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/volume_table.h"
#include "tests/platform/fake_sysfs.h"

namespace kma::platform {

// Checks a VolumeTable over a fake sysfs tree by comparing its answers before and after disks are
// plugged, unplugged or given another size. A test changes the tree first, then calls Rescan,
// feeds a DiskEvent to Apply between BeginWatch and EndWatch, or simply queries a table that is
// not watched. Rescan and Apply return the notices, which the Arrival and Removal helpers build
// for comparison. PrintTo stands beside VolumeNotice, outside the inner namespaces, so that gtest
// finds it by argument-dependent lookup and prints mismatches readably.
void PrintTo(const VolumeNotice& n, std::ostream* os) {
  *os << VolumeEventName(n.event) << " 0x" << std::hex << n.unitMask;
}

namespace disks {
namespace {

using ::testing::HasSubstr;

VolumeNotice Arrival(char letter) {
  return {VolumeEvent::Arrival, UnitMaskOf(letter)};
}
VolumeNotice Removal(char letter) {
  return {VolumeEvent::Removal, UnitMaskOf(letter)};
}

class VolumeTableTest : public ::testing::Test {
 protected:
  test::FakeSysfs tree_{"volumes"};
  // Members are initialised in declaration order, so tree_ must stay above table_, which is built
  // from tree_.Options().
  VolumeTable table_{tree_.Options()};
};

// One row of the expected letter table. The disk is a kernel name, turned into a path by
// tree.Node; a size of 0 stands for a drive without a medium.
struct ExpectedDrive {
  char letter;
  DriveType type;
  const char* disk;
  std::uint64_t sizeBytes;
};

void ExpectDrives(VolumeTable& table, const test::FakeSysfs& tree,
                  const std::vector<ExpectedDrive>& expected) {
  const std::vector<DriveInfo> drives = table.Drives();
  // The count is asserted before the loop because the loop indexes both lists with one counter. A
  // failed ASSERT leaves only this helper, and the calling test goes on.
  ASSERT_EQ(drives.size(), expected.size());
  for (std::size_t i = 0; i < drives.size(); ++i) {
    SCOPED_TRACE(expected[i].disk);
    EXPECT_EQ(drives[i].letter, expected[i].letter);
    EXPECT_EQ(drives[i].type, expected[i].type);
    EXPECT_EQ(drives[i].devicePath, tree.Node(expected[i].disk));
    EXPECT_EQ(drives[i].sizeBytes, expected[i].sizeBytes);
  }
}

TEST_F(VolumeTableTest, DisksTakeLettersFromCInTheOrderTheKernelSawThem) {
  // The names do not decide the order: sdb comes after sdc and gets G. Sizes are counts of
  // 512-byte sectors, so the 262144 sectors of sdb make 134217728 bytes.
  ExpectDrives(table_, tree_,
               {{'C', DriveType::CdRom, "sr0", 2097152ull * 512},
                {'D', DriveType::Fixed, "sda", 976773168ull * 512},
                {'E', DriveType::Fixed, "nvme0n1", 1000215216ull * 512},
                {'F', DriveType::Removable, "sdc", 0},
                {'G', DriveType::Removable, "sdb", 262144ull * 512}});
}

TEST(VolumeTable, VirtualDisksTakeLettersOnlyWhenAskedFor) {
  test::FakeSysfs tree("volumes-virtual");
  VolumeTable table(tree.Options(/*virtualDisks=*/true));
  // With virtual disks let in, loop0 takes C and the other disks move up a letter, which puts sdb
  // at H instead of G.
  EXPECT_EQ(table.DevicePath('C'), tree.Node("loop0"));
  EXPECT_EQ(table.TypeOf('C'), DriveType::Fixed);
  EXPECT_EQ(table.DevicePath('H'), tree.Node("sdb"));
}

TEST_F(VolumeTableTest, DriveTypeOfEveryLetter) {
  // Besides free letters, the cases cover characters that are no drive letter: '[' follows 'Z' in
  // ASCII, and a lower-case 'g' is not folded to G.
  const std::vector<std::pair<char, DriveType>> cases = {
      {'A', DriveType::NoRootDir}, {'B', DriveType::NoRootDir}, {'C', DriveType::CdRom},
      {'D', DriveType::Fixed},     {'E', DriveType::Fixed},     {'F', DriveType::Removable},
      {'G', DriveType::Removable}, {'H', DriveType::NoRootDir}, {'Z', DriveType::NoRootDir},
      {'[', DriveType::NoRootDir}, {'g', DriveType::NoRootDir}, {'\0', DriveType::NoRootDir},
  };
  for (const auto& [letter, type] : cases) EXPECT_EQ(table_.TypeOf(letter), type) << letter;
}

TEST_F(VolumeTableTest, FreeSpaceAnswersForADiskWithAMediumThatOpens) {
  struct Case {
    char letter;
    bool answers;
    const char* reason;
  };
  const Case cases[] = {
      {'G', true, ""},               // the player
      {'D', true, ""},               // a fixed disk answers too
      {'F', false, "no medium in"},  // card reader without a card
      {'E', false, "cannot open"},   // no device node to open
      {'H', false, "no drive has the letter H:"},
      {'[', false, "no drive has the letter"},  // the letter after Z of an empty unit mask
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter));
    DiskSpace space;
    std::string reason;
    EXPECT_EQ(table_.QueryFreeSpace(c.letter, space, reason), c.answers);
    // An empty expected reason matches any text, so for G and D only the return value is checked.
    EXPECT_THAT(reason, HasSubstr(c.reason));
  }
  DiskSpace space;
  std::string reason;
  ASSERT_TRUE(table_.QueryFreeSpace('G', space, reason));
  EXPECT_EQ(space.totalBytes, 262144u * 512);
  // A successful answer still reports 0 free bytes, so success has to be read from the return
  // value and not from this field.
  EXPECT_EQ(space.freeBytesAvailable, 0u);
}

TEST_F(VolumeTableTest, DevicePathOfALetter) {
  EXPECT_EQ(table_.DevicePath('G'), tree_.Node("sdb"));
  EXPECT_EQ(table_.DevicePath('H'), "");
  EXPECT_EQ(table_.DevicePath('A'), "");
}

// The window's start scan, as it runs over drive types and free-space answers: the first
// removable drive from C: on that answers is the player.
TEST_F(VolumeTableTest, StartScanOfThePlayerTrackingFindsThePlayer) {
  // Index 2 is C. C is a CD-ROM, D and E are fixed, so the loop stops at index 5, the removable F,
  // and scanFrom becomes 4. Had nothing stopped it, i would reach 26 and the second loop would not
  // run.
  int i = 2;
  while (i < 26) {
    const DriveType type = table_.TypeOf(static_cast<char>('A' + i));
    if (type == DriveType::Removable || type == DriveType::NoRootDir) break;
    ++i;
  }
  const int scanFrom = i - 1;
  EXPECT_EQ(scanFrom, 'F' - 'A' - 1);
  char found = 0;
  for (int j = scanFrom + 1; j < 26 && !found; ++j) {
    const char letter = static_cast<char>('A' + j);
    DiskSpace space;
    std::string reason;
    // F is removable but has no medium, so its query fails and the scan goes on to G.
    if (table_.TypeOf(letter) == DriveType::Removable &&
        table_.QueryFreeSpace(letter, space, reason)) {
      found = letter;
    }
  }
  EXPECT_EQ(found, 'G');
}

// ---- Disks coming and going ---------------------------------------------------------------

TEST_F(VolumeTableTest, RescanAnnouncesWhatCameAndWentAndOthersKeepTheirLetters) {
  // The constructed table already knows the tree's disks, so a rescan without a change has nothing
  // to announce.
  EXPECT_TRUE(table_.Rescan().empty());

  tree_.Unplug("sdc");
  EXPECT_EQ(table_.Rescan(), std::vector<VolumeNotice>{Removal('F')});
  EXPECT_EQ(table_.TypeOf('F'), DriveType::NoRootDir);
  // The gap at F does not move sdb down: a letter stays with its disk for as long as the disk is
  // there.
  EXPECT_EQ(table_.DevicePath('G'), tree_.Node("sdb"));

  tree_.Plug("sdd", true, 1024, 20);
  EXPECT_EQ(table_.Rescan(), std::vector<VolumeNotice>{Arrival('F')});  // lowest free letter
  EXPECT_EQ(table_.DevicePath('F'), tree_.Node("sdd"));
}

TEST_F(VolumeTableTest, PlayerPluggedAgainUnderTheSameNameIsAnnounced) {
  tree_.Unplug("sdb");
  tree_.Plug("sdb", true, 262144, 12);  // new diskseq: another disk to the kernel
  // The removal must come before the arrival: it frees G, which is then the lowest free letter and
  // goes to the new disk.
  EXPECT_EQ(table_.Rescan(), (std::vector<VolumeNotice>{Removal('G'), Arrival('G')}));
}

TEST_F(VolumeTableTest, UnwatchedTableAnswersFromTheDisksPresentNow) {
  tree_.Unplug("sdb");
  // No Rescan is called here: while the table is unwatched, the query itself picks up the change.
  EXPECT_EQ(table_.TypeOf('G'), DriveType::NoRootDir);
  EXPECT_EQ(table_.DevicePath('G'), "");
  tree_.Plug("sde", true, 2048, 30);
  EXPECT_EQ(table_.DevicePath('G'), tree_.Node("sde"));
}

TEST_F(VolumeTableTest, WatchedTableChangesOnlyThroughEvents) {
  table_.BeginWatch();
  tree_.Unplug("sdc");
  EXPECT_EQ(table_.DevicePath('F'), tree_.Node("sdc"));  // the event has not come yet
  EXPECT_EQ(table_.TypeOf('F'), DriveType::NoRootDir);   // but the disk is gone
  // A removal is matched by name alone; the event carries neither a device path nor a sequence
  // number.
  const DiskEvent removal{DiskAction::Remove, {.name = "sdc"}};
  EXPECT_EQ(table_.Apply(removal), std::vector<VolumeNotice>{Removal('F')});
  EXPECT_EQ(table_.DevicePath('F'), "");
  table_.EndWatch();
}

TEST_F(VolumeTableTest, MediumArrivingInADriveIsNoNewVolume) {
  DiskSpace space;
  std::string reason;
  EXPECT_FALSE(table_.QueryFreeSpace('F', space, reason));
  tree_.SetAttribute("sdc", "size", "1000");
  // Only the size attribute changed, so the disk counts as the same one and Rescan stays silent,
  // though the query below now succeeds with 1000 * 512 = 512000 bytes.
  EXPECT_TRUE(table_.Rescan().empty());
  EXPECT_TRUE(table_.QueryFreeSpace('F', space, reason)) << reason;
  EXPECT_EQ(space.totalBytes, 1000u * 512);
}

TEST_F(VolumeTableTest, WatchedDriveAnnouncesItsMediumComingAndGoingUnderItsLetter) {
  table_.BeginWatch();
  // The same event serves for both directions and does not say which one it is. The size in the
  // tree decides, so each SetAttribute has to come before its Apply.
  const DiskEvent mediumChange{DiskAction::MediumChange,
                               {.name = "sdc", .devpath = "/devices/usb1/block/sdc", .diskseq = 5}};
  tree_.SetAttribute("sdc", "size", "1000");
  EXPECT_EQ(table_.Apply(mediumChange), std::vector<VolumeNotice>{Arrival('F')});
  DiskSpace space;
  std::string reason;
  EXPECT_TRUE(table_.QueryFreeSpace('F', space, reason)) << reason;

  tree_.SetAttribute("sdc", "size", "0");
  EXPECT_EQ(table_.Apply(mediumChange), std::vector<VolumeNotice>{Removal('F')});
  EXPECT_EQ(table_.DevicePath('F'), tree_.Node("sdc"));  // the drive keeps its letter
  table_.EndWatch();
}

// One event and the notices it must produce, in order. The name becomes the suffix of the
// generated test's name, so it must be unique and alphanumeric.
struct EventCase {
  const char* name;
  DiskEvent event;
  std::vector<VolumeNotice> notices;
};

void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.name;
}

// Each case gets a fixture of its own, so it starts from the untouched tree with C to G taken.
class VolumeEventTest : public VolumeTableTest, public ::testing::WithParamInterface<EventCase> {};

TEST_P(VolumeEventTest, EventBecomesTheNoticesOfItsLetter) {
  table_.BeginWatch();
  EXPECT_EQ(table_.Apply(GetParam().event), GetParam().notices);
  table_.EndWatch();
}

const std::string kUsbDisk = "/devices/pci0000:00/usb2/2-1/block/";

// A new disk gets H because C to G are taken. For an Add under the known name sdb the sequence
// number decides: 9 is the disk already in the table and gives nothing, while 15 is a different
// disk, so the old one is removed from G and the new one arrives there.
INSTANTIATE_TEST_SUITE_P(
    Events, VolumeEventTest,
    ::testing::Values(
        EventCase{"NewUsbDisk",
                  {DiskAction::Add, {.name = "sdd", .devpath = kUsbDisk + "sdd", .diskseq = 14}},
                  {Arrival('H')}},
        EventCase{"KnownDisk",
                  {DiskAction::Add, {.name = "sdb", .devpath = kUsbDisk + "sdb", .diskseq = 9}},
                  {}},
        EventCase{"LoopDevice",
                  {DiskAction::Add, {.name = "loop5", .devpath = "/devices/virtual/block/loop5"}},
                  {}},
        EventCase{
            "HiddenDisk",
            {DiskAction::Add,
             {.name = "nvme0c0n1", .devpath = "/devices/pci0000:00/nvme/nvme0c0n1", .diskseq = 6}},
            {}},
        EventCase{"PlayerRemoved", {DiskAction::Remove, {.name = "sdb"}}, {Removal('G')}},
        EventCase{"UnknownRemoved", {DiskAction::Remove, {.name = "sdz"}}, {}},
        EventCase{"RemovalMissedBeforeTheNameCameBack",
                  {DiskAction::Add, {.name = "sdb", .devpath = kUsbDisk + "sdb", .diskseq = 15}},
                  {Removal('G'), Arrival('G')}}),
    [](const auto& info) { return std::string(info.param.name); });

// The bit number is the distance from 'A': G is 6, giving 0x40, and Z is 25, giving 0x2000000.
// Characters outside 'A' to 'Z' give an empty mask, not a bit beyond Z's.
TEST(UnitMaskOf, OneBitPerLetter) {
  EXPECT_EQ(UnitMaskOf('A'), 0x1u);
  EXPECT_EQ(UnitMaskOf('C'), 0x4u);
  EXPECT_EQ(UnitMaskOf('G'), 0x40u);
  EXPECT_EQ(UnitMaskOf('Z'), 0x2000000u);
  EXPECT_EQ(UnitMaskOf('['), 0u);
  EXPECT_EQ(UnitMaskOf('g'), 0u);
}

}  // namespace
}  // namespace disks
}  // namespace kma::platform
