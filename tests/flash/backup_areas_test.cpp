/*
 * Checks where LocateBackupAreas puts the four backup areas, whose block numbers it stores in
 * areaTable entries 91 to 94. Each test sets formatFlag to 1, so that IdentifyFlash reads no
 * kernel block, and identifies the chip first, because the layout is computed from that geometry.
 * Fixed cases cover bad blocks and capacity values, a sweep over GeometryTable checks the
 * arithmetic, and a nearly all-bad flash checks the failure path.
 */
#include <gtest/gtest.h>

#include "downloader/job/texts.h"
#include "tests/support/simulated_player_fixture.h"

namespace kma {
namespace {

struct BackupCase {
  const char* device;
  std::int32_t capacity;
  std::int32_t uit, impm, fourth, font;  // entries 91, 94, 93, 92
};

void PrintTo(const BackupCase& c, std::ostream* os) {
  *os << c.device << " capacity " << c.capacity;
}

class BackupLayoutTest : public ::testing::TestWithParam<BackupCase> {};

TEST_P(BackupLayoutTest, EntriesCountGoodBlocksDownFromBlock1023) {
  const BackupCase c = GetParam();
  test::JobOnPlayer p(c.device);
  p.job.formatFlag = 1;
  ASSERT_EQ(p.job.IdentifyFlash(p.log), 1);
  p.job.capacity = c.capacity;
  EXPECT_EQ(p.job.LocateBackupAreas(), 1);
  EXPECT_EQ(p.job.areaTable[91], c.uit);
  EXPECT_EQ(p.job.areaTable[94], c.impm);
  EXPECT_EQ(p.job.areaTable[93], c.fourth);
  EXPECT_EQ(p.job.areaTable[92], c.font);
  EXPECT_TRUE(p.messages.empty());
}

// A block of chip 0x73 has 32 sectors, so 1021 - 1280 / 32 = 981, 981 - 40 = 941 and 941 - 512 /
// 32 = 925. A bad block moves just the areas counted past it: bad=1000 leaves 1021 alone and
// lowers the other three by one. Capacity 1 lowers entry 91 alone on 0x73, by 4, and changes
// nothing on 0xF1.
INSTANTIATE_TEST_SUITE_P(
    WorkedLayouts, BackupLayoutTest,
    ::testing::Values(BackupCase{"sim:chip=0x73", 0, 1021, 981, 941, 925},
                      BackupCase{"sim:chip=0xF1", 0, 1021, 1016, 1011, 1009},
                      BackupCase{"sim:chip=0xD3,chips=2", 0, 1006, 1001, 996, 994},
                      BackupCase{"sim:chip=0x73,bad=1000", 0, 1021, 980, 940, 924},
                      BackupCase{"sim:chip=0x73", 1, 1017, 981, 941, 925},
                      BackupCase{"sim:chip=0xF1", 1, 1021, 1016, 1011, 1009},
                      BackupCase{"sim:chip=0x73", -1, 1021, 981, 941, 925},
                      // a bad top block: counting starts at the highest good block
                      BackupCase{"sim:chip=0x73,bad=1023", 0, 1020, 980, 940, 924}));

TEST(BackupLayout, EveryChipFollowsTheSameRule) {
  for (const GeometryRow& row : GeometryTable) {
    for (int chips = 1; chips <= 2; ++chips) {
      char device[40];
      std::snprintf(device, sizeof device, "sim:chip=0x%02X%s", row.deviceCode,
                    chips == 2 ? ",chips=2" : "");
      SCOPED_TRACE(device);
      test::JobOnPlayer p(device);
      p.job.formatFlag = 1;
      ASSERT_EQ(p.job.IdentifyFlash(p.log), 1);
      ASSERT_EQ(p.job.LocateBackupAreas(), 1);
      const int s = row.geometry.blockShift;
      // The unit count comes from the job because a second chip doubles it: two 0xD3 chips have 16
      // units, giving 1023 - 1 - 16 = 1006.
      const int uit = 1023 - 1 - p.job.geometry.unitCount;
      EXPECT_EQ(p.job.areaTable[91], uit);
      EXPECT_EQ(p.job.areaTable[94], uit - (1280 >> s));
      EXPECT_EQ(p.job.areaTable[93], uit - 2 * (1280 >> s));
      EXPECT_EQ(p.job.areaTable[92], uit - 2 * (1280 >> s) - (512 >> s));
    }
  }
}

TEST(BackupLayout, AFlashTooBadForTheBackupAreasFailsWithAMessage) {
  // Only blocks 1010-1023 are good: the layout needs 15 good blocks on this chip.
  sim::SimulatorOptions options;
  options.chipCode = 0xF1;
  for (std::uint32_t block = 0; block < 1010; ++block) options.factoryBadBlocks.push_back(block);
  auto player = test::OpenPlayer(options);
  ASSERT_TRUE(player);
  test::JobOnPlayer p(player);
  p.job.formatFlag = 1;
  ASSERT_EQ(p.job.IdentifyFlash(p.log), 1);
  // No layout yields -7, so the loop below notices any entry that a failed call has written.
  p.job.areaTable.fill(-7);
  EXPECT_EQ(p.job.LocateBackupAreas(), 0);
  EXPECT_EQ(p.messages, std::vector<std::string>{texts::kBackupAreaError});
  for (int entry = 91; entry <= 94; ++entry) EXPECT_EQ(p.job.areaTable[entry], -7);
  for (const auto& r : p.log->requests) {
    // Unsigned: an address below sector 0 wraps round to a large one.
    EXPECT_LT(r.argument, 1024u * 256) << "read outside the flash";
  }
}

}  // namespace
}  // namespace kma
