/*
 * Checks which drive letter the tool window takes for its player, first through the scan at
 * opening and later through arrival and removal events. The larger tests run over tables: they put
 * a row's drives into the fake volumes, open the window, play the row's steps if it has them and
 * compare the outcome. Drives have to be set before Open, because the scan runs there. driveSlots
 * outlives a window, and opening clears its marks but not its letters, so a letter from an earlier
 * window can still be there.
 */
#include <gtest/gtest.h>

#include "downloader/ui/drive_slots.h"
#include "tests/ui/tool_dialog_fixture.h"

namespace kma::test {
namespace {

using platform::DriveType;
using ui::CToolDlg;
using ui::driveSlots;

struct MaskCase {
  // Bit 0 stands for A: and bit 25 for Z:, so 0x28, with bits 3 and 5 set, names D: and F:, and
  // the lower of them, D:, is expected.
  std::uint32_t mask;
  char letter;
};

TEST(UnitMaskToLetter, GivesTheLowestLetterOfTheMask) {
  const MaskCase cases[] = {
      {1u << 0, 'A'},
      {1u << 1, 'B'},
      {1u << 6, 'G'},
      {1u << 25, 'Z'},
      {0x28, 'D'},
      {0xFFFFFFFF, 'A'},
      // No letter A: to Z: in the mask: the character after 'Z', which names no drive.
      {0, '['},
      {1u << 26, '['},
      {1u << 31, '['},
  };
  for (const MaskCase& c : cases) {
    EXPECT_EQ(CToolDlg::UnitMaskToLetter(c.mask), c.letter) << std::hex << c.mask;
  }
}

struct Drive {
  char letter;
  DriveType type;
  bool answers = true;
};

// One step after the window has opened.
struct Step {
  // JobEnablesStart plays a run that ends after its player has gone: it enables Start directly,
  // without an event or a change of the drives.
  enum Kind { Arrive, Leave, RawEvent, JobEnablesStart } kind;
  char letter = 0;
  DriveType type = DriveType::Removable;
  bool answers = true;
  // RawEvent: sent as it is, the drives left alone.
  std::uint32_t event = 0;
  std::uint32_t mask = 0;
  std::uint32_t deviceType = kit::kDeviceTypeVolume;
};

// connected also decides the expected mark of the first entry, 1 or 0, and whether the progress
// range is checked. The letter still matters after a removal, since freeing the entry keeps it:
// RemovalOfThePlayer expects not connected and still 'E'.
struct TrackingCase {
  const char* name;
  std::vector<Drive> drives;  // present when the window opens
  std::vector<Step> steps;
  bool connected;
  char letter;  // of the first entry afterwards; 0: whatever it is
};

Step Arrival(char letter, DriveType type = DriveType::Removable, bool answers = true) {
  return {Step::Arrive, letter, type, answers};
}
Step Removal(char letter) {
  return {Step::Leave, letter};
}
Step Raw(std::uint32_t event, std::uint32_t mask, std::uint32_t deviceType) {
  return {.kind = Step::RawEvent, .event = event, .mask = mask, .deviceType = deviceType};
}

constexpr std::uint32_t kQueryRemove = 0x8001;
constexpr std::uint32_t kDevNodesChanged = 0x0007;
// A device type other than a volume. The mask sent with it names a drive that is present, yet the
// event must have no effect.
constexpr std::uint32_t kDeviceInterface = 5;

// An arrival is judged less strictly than the scan, which takes removable drives from C: on: it
// may be A:, fixed or remote, as long as the drive answers. So the case with several letters uses
// fixed drives: the scan passes over D: and F:, and the event with mask 0x08 | 0x20 = 0x28 then
// takes D:. In the freed-letter case the entry still holds E: after the first removal, so the
// second one matches it again and disables the Start that a job had enabled.
const TrackingCase kTrackingCases[] = {
    {"ScanFindsRemovableDrive",
     {{'C', DriveType::Fixed}, {'D', DriveType::Removable}},
     {},
     true,
     'D'},
    {"ScanFindsNothing", {{'C', DriveType::Fixed}}, {}, false, 0},
    {"ScanSkipsDriveWithoutMedium",
     {{'C', DriveType::Fixed}, {'E', DriveType::Removable, false}, {'F', DriveType::Removable}},
     {},
     true,
     'F'},
    {"ScanTakesFirstOfTwo",
     {{'C', DriveType::Fixed}, {'E', DriveType::Removable}, {'F', DriveType::Removable}},
     {},
     true,
     'E'},
    {"ScanTakesOnlyRemovableDrives",
     {{'D', DriveType::Fixed}, {'E', DriveType::Remote}},
     {},
     false,
     0},
    {"ScanNeverLooksAtAOrB",
     {{'A', DriveType::Removable}, {'B', DriveType::Removable}},
     {},
     false,
     0},
    {"ArrivalOnAIsTaken", {}, {Arrival('A')}, true, 'A'},
    {"ArrivalOfAnyTypeIsTaken", {}, {Arrival('G', DriveType::Fixed)}, true, 'G'},
    {"ArrivalOfRemoteVolumeIsTaken", {}, {Arrival('N', DriveType::Remote)}, true, 'N'},
    {"ArrivalWithoutAnswerIsIgnored", {}, {Arrival('G', DriveType::Removable, false)}, false, 0},
    {"ArrivalWhileConnectedChangesNothing",
     {{'E', DriveType::Removable}},
     {Arrival('G')},
     true,
     'E'},
    {"RemovalOfThePlayer", {{'E', DriveType::Removable}}, {Removal('E')}, false, 'E'},
    {"RemovalOfAnotherLetterChangesNothing",
     {{'E', DriveType::Removable}},
     {Arrival('G'), Removal('G')},
     true,
     'E'},
    {"PlayerLeavesWhileAnotherVolumeStays",
     {{'E', DriveType::Removable}},
     {Arrival('G'), Removal('E')},
     false,
     'E'},
    {"PlayerComesBackOnAnotherLetter",
     {{'E', DriveType::Removable}},
     {Removal('E'), Arrival('H')},
     true,
     'H'},
    {"RemovalOfAFreedLetterAgainDisablesStart",
     {{'E', DriveType::Removable}},
     {Removal('E'), {Step::JobEnablesStart}, Removal('E')},
     false,
     'E'},
    {"ArrivalOfSeveralLettersTakesTheLowest",
     {{'D', DriveType::Fixed}, {'F', DriveType::Fixed}},
     {Raw(kit::kDeviceArrival, platform::UnitMaskOf('D') | platform::UnitMaskOf('F'),
          kit::kDeviceTypeVolume)},
     true,
     'D'},
    {"ArrivalWithoutLetterIsIgnored", {}, {Raw(kit::kDeviceArrival, 1u << 26, 2)}, false, 0},
    {"RemovalWithoutLetterChangesNothing",
     {{'E', DriveType::Removable}},
     {Raw(kit::kDeviceRemoveComplete, 1u << 26, 2)},
     true,
     'E'},
    {"ArrivalOfAnotherDeviceTypeIsIgnored",
     {{'C', DriveType::Fixed}, {'G', DriveType::Fixed}},
     {Raw(kit::kDeviceArrival, platform::UnitMaskOf('G'), kDeviceInterface)},
     false,
     0},
    {"RemovalOfAnotherDeviceTypeIsIgnored",
     {{'E', DriveType::Removable}},
     {Raw(kit::kDeviceRemoveComplete, platform::UnitMaskOf('E'), kDeviceInterface)},
     true,
     'E'},
    {"OtherEventsChangeNothing",
     {{'E', DriveType::Removable}},
     {Raw(kQueryRemove, platform::UnitMaskOf('E'), 2), Raw(kDevNodesChanged, 0, 0)},
     true,
     'E'},
};

void PrintTo(const TrackingCase& c, std::ostream* os) {
  *os << c.name;
}

class PlayerTrackingTest : public ToolDialogTest,
                           public ::testing::WithParamInterface<TrackingCase> {};

TEST_P(PlayerTrackingTest, FollowsTheTable) {
  const TrackingCase& c = GetParam();
  for (const Drive& drive : c.drives) volumes.Set(drive.letter, drive.type, drive.answers);
  Open();
  for (const Step& step : c.steps) {
    switch (step.kind) {
      case Step::Arrive:
        Arrive(step.letter, step.type, step.answers);
        break;
      case Step::Leave:
        Leave(step.letter);
        break;
      case Step::RawEvent:
        EXPECT_EQ(Event(step.event, step.mask, step.deviceType), 0);
        break;
      case Step::JobEnablesStart:
        Start().Enable(true);
        break;
    }
  }
  ExpectConnected(c.connected);
  EXPECT_EQ(driveSlots[0].mark, c.connected ? 1 : 0);
  // A row with 0 skips this check, since the entry may hold a letter left by an earlier test.
  if (c.letter) {
    EXPECT_EQ(driveSlots[0].letter, c.letter);
  }
  if (c.connected) {
    EXPECT_EQ(Progress().Range(), std::make_pair(0, 100));
  }
  // Only the first entry is ever taken.
  for (int i = 1; i < ui::DRIVE_SLOT_COUNT; ++i) EXPECT_EQ(driveSlots[i].mark, 0);
}

INSTANTIATE_TEST_SUITE_P(States, PlayerTrackingTest, ::testing::ValuesIn(kTrackingCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct ScanStartCase {
  const char* name;
  std::vector<Drive> drives;
  // One less than the index of the letter where the search stops, counting A: as 0: E: is 4 and
  // gives 3, C: is 2 and gives 1. With C: to Z: all taken the search ends past Z:, at 26, which
  // gives 25.
  std::int32_t scanFrom;
};

std::vector<Drive> EveryLetterFixed() {
  std::vector<Drive> drives;
  for (char letter = 'C'; letter <= 'Z'; ++letter) drives.push_back({letter, DriveType::Fixed});
  return drives;
}

const ScanStartCase kScanStartCases[] = {
    {"NoVolumeOnC", {}, 1},
    {"RemovableC", {{'C', DriveType::Removable}}, 1},
    {"AfterFixedDrives",
     {{'C', DriveType::Fixed}, {'D', DriveType::Fixed}, {'E', DriveType::Removable}},
     3},
    {"AtTheFirstGap", {{'C', DriveType::Fixed}, {'D', DriveType::CdRom}}, 3},
    {"EveryLetterTaken", EveryLetterFixed(), 25},
};

void PrintTo(const ScanStartCase& c, std::ostream* os) {
  *os << c.name;
}

class ScanStartTest : public ToolDialogTest, public ::testing::WithParamInterface<ScanStartCase> {};

TEST_P(ScanStartTest, StopsAtTheFirstRemovableOrFreeLetter) {
  for (const Drive& drive : GetParam().drives) volumes.Set(drive.letter, drive.type);
  Open();
  EXPECT_EQ(dialog->scanFrom, GetParam().scanFrom);
  // Searching again must give the value stored at opening, as long as the drives stay the same.
  EXPECT_EQ(dialog->FindScanStart(), GetParam().scanFrom);
}

INSTANTIATE_TEST_SUITE_P(Letters, ScanStartTest, ::testing::ValuesIn(kScanStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolDialogTest, ScanWithEveryLetterTakenAsksNoDriveForItsSpace) {
  // These drives would answer, so an empty query list shows that the scan had no letter left to
  // ask about.
  for (const Drive& drive : EveryLetterFixed()) volumes.Set(drive.letter, drive.type, true);
  Open();
  EXPECT_TRUE(volumes.spaceQueries.empty());
  ExpectConnected(false);
}

TEST_F(ToolDialogTest, OpeningClearsTheMarksAndKeepsTheLetters) {
  for (ui::DriveSlot& slot : driveSlots) slot = {'Q', 7};
  Open();
  for (const ui::DriveSlot& slot : driveSlots) {
    EXPECT_EQ(slot.mark, 0);
    EXPECT_EQ(slot.letter, 'Q');
  }
}

TEST_F(ToolDialogTest, RemovalOfTheLetterOfAnEarlierPlayerShowsNotConnected) {
  // The entry is free but still holds the letter of a player the last window knew.
  driveSlots[0].letter = 'K';
  Open();
  // Enabled by hand, so that the disconnected display checked below has to come from the removal
  // and not from the opening.
  Start().Enable(true);
  Leave('K');
  ExpectConnected(false);
}

TEST_F(ToolDialogTest, ShowPlayerStateHasADisplayForTheFirstPlayerOnly) {
  Open();
  const std::vector<std::string> before = Status().TextsSet();
  // Player numbers count from 1. Number 2 has no controls, so the call must neither set a text nor
  // enable the status line, although it asks for both.
  dialog->ShowPlayerState(2, kConnectedText, true);
  EXPECT_EQ(Status().TextsSet(), before);
  EXPECT_FALSE(Status().IsEnabled());
  dialog->ShowPlayerState(1, kConnectedText, true);
  EXPECT_TRUE(Status().IsEnabled());
  EXPECT_EQ(Status().Text(), kConnectedText);
  EXPECT_TRUE(Progress().IsEnabled());
}

}  // namespace
}  // namespace kma::test
