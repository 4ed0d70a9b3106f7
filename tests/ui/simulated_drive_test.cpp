/*
 * Tests a simulated player that is laid over the system's volumes and notices as one more
 * removable drive. One SimulatedDrive is shared by both wrappers, so a single Plug or Unplug
 * changes what the volumes list and also sends a notice. The fixture wraps a fake volume list and
 * a notice source driven by hand; notices reach the heard list only after Start.
 */
#include <gtest/gtest.h>

#include "downloader/ui/simulated_drive.h"
#include "tests/ui/fake_volumes.h"

namespace kma::test {
namespace {

using platform::DriveType;
using platform::VolumeEvent;
using platform::VolumeNotice;

// A notice source that the test drives by hand.
class ManualNotices final : public platform::VolumeNoticeSource {
 public:
  // On failure the receiver is not stored, so a later Send does nothing.
  bool Start(Deliver deliver, std::string& error) override {
    if (fail) {
      error = "no notices here";
      return false;
    }
    deliver_ = std::move(deliver);
    return true;
  }
  void Stop() override {
    deliver_ = nullptr;
    ++stops;
  }
  void Send(VolumeNotice notice) {
    if (deliver_) deliver_(notice);
  }
  bool fail = false;
  int stops = 0;

 private:
  Deliver deliver_;
};

// system and inner are plain pointers to objects handed over to the wrappers: they are taken
// before the moves and can be used only while the wrappers keep those objects.
struct SimulatedDriveTest : ::testing::Test {
  SimulatedDriveTest() {
    auto fake = std::make_unique<FakeVolumes>();
    system = fake.get();
    system->Set('C', DriveType::Fixed, true, "/dev/sda");
    system->Set('D', DriveType::Removable, true, "/dev/sdb");
    // The free letter is looked up while fake still owns the volumes; after the move below it is
    // null.
    drive =
        std::make_shared<ui::SimulatedDrive>("sim:chip=0x76", ui::FreeLetterForSimulation(*fake));
    volumes = ui::WithSimulatedDrive(std::move(fake), drive);
    auto manual = std::make_unique<ManualNotices>();
    inner = manual.get();
    notices = ui::WithSimulatedDriveNotices(std::move(manual), drive);
  }

  void Start() {
    std::string error;
    ASSERT_TRUE(notices->Start([this](const VolumeNotice& n) { heard.push_back(n); }, error))
        << error;
  }

  FakeVolumes* system;
  ManualNotices* inner;
  std::shared_ptr<ui::SimulatedDrive> drive;
  std::unique_ptr<platform::Volumes> volumes;
  std::unique_ptr<platform::VolumeNoticeSource> notices;
  std::vector<VolumeNotice> heard;
};

TEST_F(SimulatedDriveTest, TakesTheLastFreeLetter) {
  EXPECT_EQ(drive->Letter(), 'Z');
  FakeVolumes full;
  // C: and D: are left free here, and D: is expected because the search prefers the last free
  // letter.
  for (char letter = 'E'; letter <= 'Z'; ++letter) full.Set(letter, DriveType::Fixed);
  EXPECT_EQ(ui::FreeLetterForSimulation(full), 'D');
}

TEST_F(SimulatedDriveTest, ItsLetterIsARemovableDriveThatOpensThePlayer) {
  EXPECT_EQ(volumes->TypeOf('Z'), DriveType::Removable);
  platform::DiskSpace space;
  std::string reason;
  EXPECT_TRUE(volumes->QueryFreeSpace('Z', space, reason));
  EXPECT_EQ(volumes->DevicePath('Z'), "sim:chip=0x76");
  // The system's letters are the system's.
  EXPECT_EQ(volumes->TypeOf('C'), DriveType::Fixed);
  EXPECT_EQ(volumes->DevicePath('D'), "/dev/sdb");
  EXPECT_EQ(volumes->TypeOf('E'), DriveType::NoRootDir);
  const std::vector<platform::DriveInfo> drives = volumes->Drives();
  // C: and D: of the system and the simulated Z:, which comes last.
  ASSERT_EQ(drives.size(), 3u);
  EXPECT_EQ(drives.back().letter, 'Z');
  EXPECT_EQ(drives.back().devicePath, "sim:chip=0x76");
}

TEST_F(SimulatedDriveTest, UnpluggedItsLetterIsFree) {
  drive->Unplug();
  EXPECT_EQ(volumes->TypeOf('Z'), DriveType::NoRootDir);
  platform::DiskSpace space;
  std::string reason;
  EXPECT_FALSE(volumes->QueryFreeSpace('Z', space, reason));
  EXPECT_EQ(volumes->DevicePath('Z'), "");
  EXPECT_EQ(volumes->Drives().size(), 2u);
}

TEST_F(SimulatedDriveTest, NoticesAnnounceThePlayerAndPassTheSystemsOn) {
  Start();
  const platform::UnitMask z = platform::UnitMaskOf('Z');
  inner->Send({VolumeEvent::Arrival, platform::UnitMaskOf('E')});
  // What the system says about the simulated letter is dropped.
  inner->Send({VolumeEvent::Removal, z});
  // Z: is bit 25 and E: bit 4, so the mask 0x02000010 is heard as 0x10, while the notice for Z:
  // alone is not passed on at all.
  inner->Send({VolumeEvent::Removal, z | platform::UnitMaskOf('E')});
  drive->Unplug();
  // The player is already out, so the second call sends nothing: one removal is expected for the
  // two.
  drive->Unplug();
  drive->Plug();
  const std::vector<VolumeNotice> expected = {
      {VolumeEvent::Arrival, z},
      {VolumeEvent::Arrival, platform::UnitMaskOf('E')},
      {VolumeEvent::Removal, platform::UnitMaskOf('E')},
      {VolumeEvent::Removal, z},
      {VolumeEvent::Arrival, z},
  };
  EXPECT_EQ(heard, expected);
  notices->Stop();
  EXPECT_EQ(inner->stops, 1);
  drive->Unplug();
  EXPECT_EQ(heard.size(), expected.size()) << "nothing after Stop";
}

TEST_F(SimulatedDriveTest, WithoutTheSystemsNoticesThePlayersStillCome) {
  // Has to be set before Start, which reads it. The wrapper's own Start still succeeds, and the
  // player's arrival is the one notice heard.
  inner->fail = true;
  Start();
  EXPECT_EQ(heard, (std::vector<VolumeNotice>{{VolumeEvent::Arrival, platform::UnitMaskOf('Z')}}));
  std::string error;
  EXPECT_FALSE(notices->Start([](const VolumeNotice&) {}, error)) << "it runs already";
}

}  // namespace
}  // namespace kma::test
