/*
 * Checks that IdentifyFlash turns chip IDs into a geometry and then fills areaTable from the
 * kernel block, the second good block of the flash. Tests that set formatFlag to 1 stop after the
 * chip IDs; the others go on to find the block, verify its checksum and read the entries. Some
 * first overwrite that block on the simulated flash with known sectors. Tables are often filled
 * with a marker value beforehand, so that untouched entries can be told from written ones.
 */
#include <gtest/gtest.h>

#include "downloader/device/big_endian.h"
#include "downloader/job/texts.h"
#include "tests/support/simulated_player_fixture.h"

namespace kma {
namespace {

using test::JobOnPlayer;

class GeometryRowTest : public ::testing::TestWithParam<GeometryRow> {};

TEST_P(GeometryRowTest, OneChipGivesItsRowAndTwoChipsDoubleTheSize) {
  const GeometryRow row = GetParam();
  char code[8];
  std::snprintf(code, sizeof code, "0x%02X", row.deviceCode);

  JobOnPlayer one(std::string("sim:chip=") + code);
  one.job.formatFlag = 1;
  ASSERT_EQ(one.job.IdentifyFlash(one.log), 1);
  EXPECT_EQ(one.job.geometry, row.geometry);
  // A megabyte is 2048 sectors of 512 bytes, so the end sector must agree with the row's capacity.
  EXPECT_EQ(FlashEndSector(one.job.geometry),
            static_cast<std::uint32_t>(row.geometry.capacityMB) * 2048u);

  JobOnPlayer two(std::string("sim:chips=2,chip=") + code);
  two.job.formatFlag = 1;
  for (int pass = 0; pass < 2; ++pass) {  // a second identification must not double again
    ASSERT_EQ(two.job.IdentifyFlash(two.log), 1);
    FlashGeometry doubled = row.geometry;
    doubled.unitCount *= 2;
    doubled.capacityMB *= 2;
    EXPECT_EQ(two.job.geometry, doubled);
  }
  // ReadId of chip 0, then chip 1, and nothing else for a matching second chip.
  EXPECT_EQ(two.log->requests.size(), 4u);
}

INSTANTIATE_TEST_SUITE_P(EveryChip, GeometryRowTest, ::testing::ValuesIn(GeometryTable),
                         [](const auto& info) {
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, hence the bare hex code. "Chip73" and its terminator take 7
                           // of the 8 bytes.
                           char name[8];
                           std::snprintf(name, sizeof name, "Chip%02X", info.param.deviceCode);
                           return std::string(name);
                         });

TEST(IdentifyFlash, TheLargestFlashIsTwoD3Chips) {
  JobOnPlayer two("sim:chip=0xD3,chips=2");
  two.job.formatFlag = 1;
  ASSERT_EQ(two.job.IdentifyFlash(two.log), 1);
  EXPECT_EQ(two.job.geometry.unitCount, 16);
  EXPECT_EQ(two.job.geometry.capacityMB, 2048);
}

TEST(IdentifyFlash, ASecondChipOfAnotherKindIsIgnoredAndChipZeroAskedAgain) {
  JobOnPlayer mixed("sim:chip=0x76,chip1=0x75");
  mixed.job.formatFlag = 1;
  ASSERT_EQ(mixed.job.IdentifyFlash(mixed.log), 1);
  EXPECT_EQ(mixed.job.geometry, *LookUpGeometry(0x76));
  const std::vector<test::LoggedRequest> expected = {
      {VendorOp::ReadId, 0, 1}, {VendorOp::ReadId, 1, 1}, {VendorOp::ReadId, 0, 1}};
  EXPECT_EQ(mixed.log->requests, expected);
}

// With fail-after=0 even the first ReadId fails, which must look the same as an unknown code.
// Entry 20 keeping its 7 shows that the table is cleared only once the chip is recognised, while
// the device handle is stored even when identification fails.
TEST(IdentifyFlash, AnUnknownOrSilentChipShowsOneMessageAndSendsNothingMore) {
  for (const char* device :
       {"sim:chip=0x12", "sim:chip=0xFF", "sim:chip=0x00", "sim:chip=0x73,fail-after=0"}) {
    SCOPED_TRACE(device);
    JobOnPlayer p(device);
    p.job.geometry = {9, 9, 9, 9, 9, 9, 9};
    p.job.areaTable.fill(7);
    EXPECT_EQ(p.job.IdentifyFlash(p.log), 0);
    EXPECT_EQ(p.messages, std::vector<std::string>{texts::kUnknownChip});
    EXPECT_EQ(p.log->requests.size(), 1u);
    EXPECT_EQ(p.job.geometry, (FlashGeometry{9, 9, 9, 9, 9, 9, 9}));  // kept
    EXPECT_EQ(p.job.areaTable[20], 7);
    EXPECT_EQ(p.job.deviceHandle, p.log);
  }
}

// The clearing of entries 20 and 41 to 90 belongs to identification itself, so it happens even
// when no kernel block is read to refill them.
TEST(IdentifyFlash, BeforeAFormatNothingIsReadAndOnlyTheListedEntriesAreCleared) {
  JobOnPlayer p("sim:chip=0x73");
  p.job.formatFlag = 1;
  p.job.areaTable.fill(5);
  ASSERT_EQ(p.job.IdentifyFlash(p.log), 1);
  EXPECT_EQ(p.log->Count(VendorOp::ReadSector) + p.log->Count(VendorOp::ReadSpare), 0u);
  for (int entry = 0; entry < kAreaTableEntries; ++entry) {
    const bool cleared = entry == 20 || (entry >= 41 && entry <= 90);
    EXPECT_EQ(p.job.areaTable[entry], cleared ? 0 : 5) << "entry " << entry;
  }
}

// Writes kernel sectors 0-6 into a block, with the checksum the player would store.
void WriteKernelBlock(sim::NandFlash& flash, std::uint32_t block,
                      std::array<sim::SectorBytes, 7> sectors) {
  // The checksum goes into the first four bytes of sector 4, which CheckKernelBlock leaves out of
  // its sum. The array is passed by value, so the caller's copy stays as it was.
  StoreBigEndian(sectors[4].data(), 4, sim::KernelChecksum(sectors));
  // Programming flash can only turn one bits into zeros, so the kernel that the block already
  // holds must be erased first.
  flash.EraseBlock(block);
  for (std::uint32_t i = 0; i < 7; ++i) {
    flash.ProgramSector(flash.FirstSectorOfBlock(block) + i,
                        std::span<const std::uint8_t, 512>(sectors[i]));
  }
}

std::array<sim::SectorBytes, 7> PatternedKernel() {
  std::array<sim::SectorBytes, 7> sectors{};
  for (std::size_t s = 0; s < sectors.size(); ++s) {
    // The same position holds a different value in each sector, so an entry read from the wrong
    // sector shows up. Position 1 of sector 1 is bytes 0x12 and 0x13, the word 0x1213.
    for (std::size_t i = 0; i < 512; ++i) sectors[s][i] = static_cast<std::uint8_t>(s * 16 + i);
  }
  return sectors;
}

// The entry counts follow the block size: 1280 / 32 = 40 and 512 / 32 = 16, or 5 and 2 with 256
// sectors per block.
struct TableCase {
  const char* device;
  std::uint32_t kernelBlock;
  int firstTableEntry;  // unitCount
  int impmEntries;
  int fourthEntries;
};

class KernelTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(KernelTableTest, EntriesComeFromTheirBytesOfTheKernelBlock) {
  const TableCase c = GetParam();
  JobOnPlayer p(c.device);
  auto sectors = PatternedKernel();
  WriteKernelBlock(p.player->Flash(), c.kernelBlock, sectors);
  p.job.areaTable.fill(-1);
  ASSERT_EQ(p.job.IdentifyFlash(p.log), 1) << (p.messages.empty() ? "" : p.messages[0]);

  auto word = [&](int sector, int position) {
    return static_cast<std::int32_t>(LoadBigEndian(&sectors[sector][2 * position], 2));
  };
  // Entries that no rule names must keep the -1. On 0xF1, entries 41 to 45 come from sector 5 and
  // 46 to 90 are zero, but 23 to 40 stay at -1, since that range is not cleared. In sector 1 the
  // word position is the entry number itself, so two 0x73 chips start at entry 2, bytes 4 and 5.
  for (int entry = 0; entry < kAreaTableEntries; ++entry) {
    std::int32_t expected = -1;
    if (entry >= c.firstTableEntry && entry < c.firstTableEntry + 4) expected = word(1, entry);
    if (entry == 20) expected = word(2, 0);
    if (entry >= 21 && entry < 21 + c.fourthEntries) expected = word(6, entry - 21);
    if (entry >= 41 && entry <= 90) expected = entry < 41 + c.impmEntries ? word(5, entry - 41) : 0;
    EXPECT_EQ(p.job.areaTable[entry], expected) << "entry " << entry;
  }
}

INSTANTIATE_TEST_SUITE_P(Chips, KernelTableTest,
                         ::testing::Values(TableCase{"sim:chip=0x73", 1, 1, 40, 16},
                                           TableCase{"sim:chip=0xF1", 1, 1, 5, 2},
                                           TableCase{"sim:chip=0x73,chips=2", 1, 2, 40, 16},
                                           // block 1 bad: the second good block is block 2
                                           TableCase{"sim:chip=0x73,bad=1", 2, 1, 40, 16}));

TEST(IdentifyFlash, SectorOneBytesTwoAndThreeGiveEntryOne) {
  JobOnPlayer p("sim:chip=0x73");
  std::array<sim::SectorBytes, 7> sectors{};
  sectors[1][2] = 0x01;
  sectors[1][3] = 0x2C;
  WriteKernelBlock(p.player->Flash(), 1, sectors);
  ASSERT_EQ(p.job.IdentifyFlash(p.log), 1);
  EXPECT_EQ(p.job.areaTable[1], 300);
}

TEST(IdentifyFlash, AFreshlyFormattedPlayerListsItsAreas) {
  JobOnPlayer p("sim:chip=0x73,bad=5");
  ASSERT_EQ(p.job.IdentifyFlash(p.log), 1);
  // The format put the IMPM area right after the kernel block, skipping the bad block 5.
  EXPECT_EQ(p.job.areaTable[41], 2);
  EXPECT_EQ(p.job.areaTable[43], 4);
  EXPECT_EQ(p.job.areaTable[44], 6);
  EXPECT_GT(p.job.areaTable[20], p.job.areaTable[41]);
  EXPECT_GT(p.job.areaTable[1], p.job.areaTable[20]);
}

// The table is cleared before the checksum is judged, and a mismatch stops the call before any
// entry is filled. Entry 1 is outside the cleared range and so keeps its 3.
TEST(IdentifyFlash, AWrongChecksumShowsItsMessageAndLeavesTheTableCleared) {
  JobOnPlayer p("sim:chip=0x73,kernel-checksum=bad");
  p.job.areaTable.fill(3);
  EXPECT_EQ(p.job.IdentifyFlash(p.log), 0);
  EXPECT_EQ(p.messages, std::vector<std::string>{texts::kKernelChecksumError});
  EXPECT_EQ(p.job.areaTable[1], 3);
  EXPECT_EQ(p.job.areaTable[20], 0);
  EXPECT_EQ(p.job.areaTable[41], 0);
}

// Block 0 is the only good one here. A forward search through bad last blocks can return 1 with
// its cursor at the end of the flash, so that result alone does not prove that a block was found.
TEST(IdentifyFlash, AFlashWithoutASecondGoodBlockHasNoKernelBlock) {
  sim::SimulatorOptions options;
  options.chipCode = 0x73;
  for (std::uint32_t block = 1; block < 1024; ++block) options.factoryBadBlocks.push_back(block);
  auto player = test::OpenPlayer(options);
  ASSERT_TRUE(player);
  JobOnPlayer p(player);
  EXPECT_EQ(p.job.IdentifyFlash(p.log), 0);
  EXPECT_EQ(p.messages, std::vector<std::string>{texts::kKernelBlockNotFound});
  EXPECT_EQ(p.log->Count(VendorOp::ReadSector), 0u);  // nothing read beyond the flash
}

}  // namespace
}  // namespace kma
