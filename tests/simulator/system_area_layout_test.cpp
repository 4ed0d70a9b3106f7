// The system area a format writes, read back the way the downloader reads it.

#include "simulator/system_area_layout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "downloader/device/big_endian.h"
#include "downloader/flash/area_map.h"
#include "simulator/simulated_player.h"
#include "tests/simulator/player_requests.h"

namespace kma::sim {
namespace {

using testing::DecodeSystemArea;
using testing::Sector;

// One device string and the block numbers its format must produce. badBlocks has to repeat the
// bad= list of the string, because the tests do not take it from there.
struct LayoutCase {
  const char* device;
  std::int32_t unitCount;
  std::uint32_t bootBlock;
  std::uint32_t kernelBlock;
  std::uint32_t impmFirst;
  std::uint32_t fourthFirst;
  std::uint32_t fontFirst;
  std::array<std::uint32_t, 4> tablePositions;  // UIT, then the three reserved areas
  std::vector<std::uint32_t> badBlocks;
};

void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.device;
}

class FormattedSystemArea : public ::testing::TestWithParam<LayoutCase> {
 protected:
  // The player is already formatted when it has been opened, so its system area can be decoded at
  // once. If opening fails, the ASSERT leaves SetUp and GoogleTest skips the test body, which
  // would otherwise use a null player.
  void SetUp() override {
    std::string error;
    player_ = OpenSimulatedPlayer(GetParam().device, error);
    ASSERT_NE(player_, nullptr) << error;
    geometry_ = player_->Flash().Geometry();
    decoded_ = DecodeSystemArea(*player_, geometry_);
  }

  std::vector<std::uint32_t> ListedBlocks() const {
    // In the order the format laid the areas out.
    const auto& layout = *player_->Firmware().LastLayout();
    std::vector<std::uint32_t> all;
    // Goes by the variant's own area table, not by a fixed order of ids. In the reordered layout
    // the UIT comes first and the IMPM area only at block 226, so a fixed order would not give
    // rising numbers.
    for (const auto& area : LayoutVariantOf(layout.variant).areas) {
      const auto& blocks = layout.Blocks(area.id);
      all.insert(all.end(), blocks.begin(), blocks.end());
    }
    return all;
  }

  std::shared_ptr<SimulatedPlayer> player_;
  FlashGeometry geometry_{};
  testing::DecodedSystemArea decoded_;
};

TEST_P(FormattedSystemArea, HasTheDocumentedBlocks) {
  const LayoutCase& c = GetParam();
  EXPECT_EQ(geometry_.unitCount, c.unitCount);
  EXPECT_EQ(decoded_.bootBlock, c.bootBlock);
  EXPECT_EQ(decoded_.kernelBlock, c.kernelBlock);
  // front() needs an element, so an empty list has to end the test here.
  ASSERT_FALSE(decoded_.impmBlocks.empty());
  EXPECT_EQ(decoded_.impmBlocks.front(), c.impmFirst);
  EXPECT_EQ(decoded_.fourthBlocks.front(), c.fourthFirst);
  EXPECT_EQ(decoded_.fontBlock, c.fontFirst);
  EXPECT_EQ(decoded_.tablePositions, c.tablePositions);
}

TEST_P(FormattedSystemArea, KernelChecksumMatches) {
  EXPECT_EQ(decoded_.storedChecksum, decoded_.computedChecksum);
  // Without this, a kernel block that read as all zeros would pass, as zero equals zero.
  EXPECT_NE(decoded_.computedChecksum, 0u);
}

TEST_P(FormattedSystemArea, TablesAgreeWithTheLayoutTheFirmwareChose) {
  const auto& layout = player_->Firmware().LastLayout();
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->kernelBlock, decoded_.kernelBlock);
  // Comparing the vectors compares their lengths too. The decoded list is as long as the
  // downloader expects the area to be, so a firmware list that is shorter or longer fails.
  EXPECT_EQ(layout->Blocks(SystemAreaId::Impm), decoded_.impmBlocks);
  EXPECT_EQ(layout->Blocks(SystemAreaId::Fourth), decoded_.fourthBlocks);
  // For the Font and UIT areas the decoded tables give only the first block, while the IMPM and
  // fourth areas are listed block by block.
  EXPECT_EQ(layout->Blocks(SystemAreaId::Font).front(), decoded_.fontBlock);
  EXPECT_EQ(layout->Blocks(SystemAreaId::Uit).front(), decoded_.tablePositions[0]);
  EXPECT_EQ(decoded_.impmBlocks.size(),
            static_cast<std::size_t>(kImpmAreaSectors >> geometry_.blockShift));
  EXPECT_EQ(decoded_.fourthBlocks.size(),
            static_cast<std::size_t>(kFourthAreaSectors >> geometry_.blockShift));
}

TEST_P(FormattedSystemArea, ListsOnlyGoodBlocksInRisingOrderAfterTheKernel) {
  // Starting from the kernel block makes the first area lie above it. The strict comparison also
  // rules out a block that is listed twice.
  std::uint32_t previous = decoded_.kernelBlock;
  for (const std::uint32_t block : ListedBlocks()) {
    EXPECT_GT(block, previous);
    EXPECT_TRUE(testing::IsGoodBlock(*player_, geometry_, block)) << block;
    previous = block;
  }
  for (const std::uint32_t bad : GetParam().badBlocks) {
    EXPECT_FALSE(testing::IsGoodBlock(*player_, geometry_, bad)) << bad;
    for (const std::uint32_t block : ListedBlocks()) EXPECT_NE(block, bad);
  }
}

TEST_P(FormattedSystemArea, StaysClearOfTheDownloadersBackupAreas) {
  // The downloader counts good blocks down from block 1023: unitCount + 1 kept free, then
  // 640 KiB (UIT), 640 KiB (IMPM), 256 KiB (fourth), then the Font backup downward. Leave room
  // for a Font backup as large as the Font area.
  const auto good = testing::GoodBlocksDownFromBackupTop(*player_, geometry_);
  const std::size_t s = static_cast<std::size_t>(geometry_.blockShift);
  // On a 0x73 player this is 1 + 1 + 2 * 40 + 16 = 98 good blocks to pass over before the Font
  // backup begins.
  const std::size_t fontBackupTop = static_cast<std::size_t>(geometry_.unitCount) + 1 +
                                    2 * (kImpmAreaSectors >> s) + (kFourthAreaSectors >> s);
  const std::size_t fontBlocks = kSystemAreas[2].sectors >> s;
  ASSERT_LT(fontBackupTop + fontBlocks, good.size());
  // The list runs downward, so the last block of the Font backup is the lowest. With 98 blocks
  // passed over, 64 for the font and no bad blocks, it is entry 161, which is block 862.
  const std::uint32_t lowestBackupBlock = good[fontBackupTop + fontBlocks - 1];
  EXPECT_LT(player_->Firmware().LastLayout()->LastBlock(), lowestBackupBlock);
}

TEST_P(FormattedSystemArea, Sector1HoldsOnlyTheFourLoadedPositions) {
  Sector table{};
  ASSERT_EQ(
      testing::ReadSector(
          *player_, (decoded_.kernelBlock << geometry_.blockShift) + kKernelTableSector, table),
      1);
  for (std::uint32_t position = 0; position < kKernelTableSlots; ++position) {
    // The loaded positions move with the unit count: 1 to 4 for one 0x73 chip, 16 to 19 for two
    // 0xD3 chips. The others must still read 0xFFFF, as erased flash does.
    const bool loaded = position >= static_cast<std::uint32_t>(geometry_.unitCount) &&
                        position < static_cast<std::uint32_t>(geometry_.unitCount) + 4;
    if (!loaded) {
      EXPECT_EQ(LoadBigEndian(&table[2 * position], 2), 0xFFFFu) << position;
    }
  }
}

TEST_P(FormattedSystemArea, BootAndKernelBlocksCarryTheirHeaders) {
  Sector boot{};
  Sector kernel{};
  ASSERT_EQ(testing::ReadSector(*player_, decoded_.bootBlock << geometry_.blockShift, boot), 1);
  ASSERT_EQ(testing::ReadSector(*player_, decoded_.kernelBlock << geometry_.blockShift, kernel), 1);
  // The lengths 12 and 14 cover just the letters, so the check asks for no closing zero in the
  // flash.
  EXPECT_EQ(std::memcmp(boot.data(), "KMA2700-BOOT", 12), 0);
  EXPECT_EQ(std::memcmp(kernel.data(), "KMA2700-KERNEL", 14), 0);
  EXPECT_EQ(LoadBigEndian(&kernel[26], 2), decoded_.kernelBlock);
}

// Area sizes are fixed in sectors, so the block numbers follow from the block size. With 32
// sectors a block (0x73), IMPM takes 40 blocks from 2, the fourth area 16 from 42, Font 64 from 58
// and UIT 128 from 122. With 256 sectors (0xF1) the same areas take 5, 2, 8 and 16 blocks,
// starting at 2, 7, 9 and 17. A second equal chip changes only the unit count. The large font
// takes 256 blocks, which moves the UIT to 58 + 256 = 314.
INSTANTIATE_TEST_SUITE_P(
    Chips, FormattedSystemArea,
    ::testing::Values(
        LayoutCase{"sim:chip=0x73", 1, 0, 1, 2, 42, 58, {122, 250, 266, 282}, {}},
        LayoutCase{"sim:chip=0xF1", 1, 0, 1, 2, 7, 9, {17, 33, 35, 37}, {}},
        LayoutCase{"sim:chip=0x73,chips=2", 2, 0, 1, 2, 42, 58, {122, 250, 266, 282}, {}},
        LayoutCase{"sim:chip=0xD3,chips=2", 16, 0, 1, 2, 7, 9, {17, 33, 35, 37}, {}},
        // The second chip of another code is ignored: the layout of 0x76 alone.
        LayoutCase{"sim:chip=0x76,chip1=0x75", 4, 0, 1, 2, 42, 58, {122, 250, 266, 282}, {}},
        // Bad blocks are skipped and not listed: block 1 pushes the kernel block to 2, block 45
        // falls inside the fourth area.
        LayoutCase{"sim:chip=0x73,bad=1+45", 1, 0, 2, 3, 43, 60, {124, 252, 268, 284}, {1, 45}},
        LayoutCase{"sim:chip=0xF1,bad=0+3", 1, 1, 2, 4, 9, 11, {19, 35, 37, 39}, {0, 3}},
        // The layouts a player may choose instead: other orders and sizes.
        LayoutCase{
            "sim:chip=0x73,layout=reordered", 1, 0, 1, 226, 266, 146, {2, 130, 210, 282}, {}},
        LayoutCase{"sim:chip=0x73,layout=large-font", 1, 0, 1, 2, 42, 58, {314, 442, 458, 474}, {}},
        LayoutCase{"sim:chip=0xF1,layout=small-uit", 1, 0, 1, 2, 7, 9, {17, 18, 20, 22}, {}}));

// The checksums of a fresh player, as simulator/README.md gives them.
TEST(FormattedSystemArea, ChecksumsOfTheWorkedLayouts) {
  struct Case {
    const char* device;
    std::uint32_t checksum;
  };
  // Fixed values catch a change that alters the kernel block and its checksum together, which the
  // comparison of stored and computed sums cannot see.
  for (const Case& c : {Case{"sim:chip=0x73", 0x00072EBF}, Case{"sim:chip=0xF1", 0x0007E08A}}) {
    std::string error;
    auto player = OpenSimulatedPlayer(c.device, error);
    ASSERT_NE(player, nullptr) << error;
    const auto decoded = DecodeSystemArea(*player, player->Flash().Geometry());
    EXPECT_EQ(decoded.storedChecksum, c.checksum) << c.device;
  }
}

TEST(FormattedSystemArea, DamagedChecksumIsOffByOne) {
  std::string error;
  auto player = OpenSimulatedPlayer("sim:chip=0xF1,kernel-checksum=bad", error);
  ASSERT_NE(player, nullptr) << error;
  const auto decoded = DecodeSystemArea(*player, player->Flash().Geometry());
  // The computed sum comes from the sectors as read, so the option shows up as a stored value one
  // too high.
  EXPECT_EQ(decoded.storedChecksum, decoded.computedChecksum + 1);
  // Everything else is as on a healthy player.
  EXPECT_EQ(decoded.kernelBlock, 1u);
  EXPECT_EQ(decoded.tablePositions[0], 17u);
}

TEST(FormattedSystemArea, TwoLargeChipsStaySparse) {
  std::string error;
  auto player = OpenSimulatedPlayer("sim:chip=0xD3,chips=2", error);
  ASSERT_NE(player, nullptr) << error;
  // The two chips have 16384 blocks together. Laying out the other areas must not allocate storage
  // for their blocks.
  EXPECT_EQ(player->Flash().AllocatedBlockCount(), 2u);  // boot and kernel block
}

TEST(PlanSystemArea, FailsWhenTooFewGoodBlocksLieBelowTheCeiling) {
  NandFlash flash(0xF1);
  // Leaves only blocks 0 to 19 good below the ceiling, while the standard layout of this chip
  // already needs block 37. Blocks from the ceiling upward stay good, so the plan must fail rather
  // than use them.
  for (std::uint32_t block = 20; block < kSystemAreaCeilingBlock; ++block)
    flash.MarkBlockBad(block);
  EXPECT_FALSE(PlanSystemArea(flash).has_value());
  // The same chip without bad blocks must succeed, which shows that the marked blocks caused the
  // failure above.
  NandFlash healthy(0xF1);
  EXPECT_TRUE(PlanSystemArea(healthy).has_value());
}

}  // namespace
}  // namespace kma::sim
