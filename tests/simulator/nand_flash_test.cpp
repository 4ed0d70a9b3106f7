/*
 * Checks the NandFlash model by itself, with no player or requests in between. The tests program,
 * erase and mark blocks by sector and block number, then read data and spare bytes back to see the
 * effect. Two rules run through them: programming can only turn ones into zeros, so an erase is
 * the way back to 0xFF, and a block marked bad refuses that erase. Storage is counted per block,
 * so AllocatedBlockCount shows which operations cost memory. Two parameterised suites repeat
 * checks over chip codes, because the marker byte, block size and capacity depend on them.
 */
#include "simulator/nand_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <ostream>

namespace kma::sim {
namespace {

using Sector = std::array<std::uint8_t, 512>;
using Spare = std::array<std::uint8_t, 16>;

Sector Filled(std::uint8_t value) {
  Sector sector;
  sector.fill(value);
  return sector;
}

bool AllBytes(const auto& bytes, std::uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == value; });
}

TEST(NandFlash, NewFlashIsErasedAndHoldsNoStorage) {
  NandFlash flash(0x73);
  // Both buffers start as zeros, so 0xFF after the reads must have come from the flash.
  Sector data = Filled(0);
  Spare spare{};
  ASSERT_TRUE(flash.ReadSector(1234, data));
  ASSERT_TRUE(flash.ReadSpare(1234, spare));
  EXPECT_TRUE(AllBytes(data, 0xFF));
  EXPECT_TRUE(AllBytes(spare, 0xFF));
  EXPECT_EQ(flash.AllocatedBlockCount(), 0u);
}

TEST(NandFlash, ProgrammingOnlyClearsBits) {
  NandFlash flash(0x73);
  ASSERT_TRUE(flash.ProgramSector(100, Filled(0xF0)));
  // Each bit ends as the AND of both writes: 0xF0 & 0x3C = 0x30, so no bit goes from 0 back to 1.
  ASSERT_TRUE(flash.ProgramSector(100, Filled(0x3C)));
  Sector data{};
  ASSERT_TRUE(flash.ReadSector(100, data));
  EXPECT_TRUE(AllBytes(data, 0x30));
  // The neighbours and the spare bytes are untouched.
  Spare spare{};
  ASSERT_TRUE(flash.ReadSector(101, data));
  EXPECT_TRUE(AllBytes(data, 0xFF));
  ASSERT_TRUE(flash.ReadSpare(100, spare));
  EXPECT_TRUE(AllBytes(spare, 0xFF));
}

TEST(NandFlash, EraseSetsTheWholeBlockToOnesAndFreesIt) {
  NandFlash flash(0x73);
  // Block 3 is sectors 96-127; sector 128 belongs to block 4.
  ASSERT_TRUE(flash.ProgramSector(96, Filled(0x00)));
  ASSERT_TRUE(flash.ProgramSector(127, Filled(0x11)));
  ASSERT_TRUE(flash.ProgramSector(128, Filled(0x22)));
  ASSERT_TRUE(flash.EraseBlock(3));
  Sector data{};
  for (std::uint32_t sector : {96u, 127u}) {
    ASSERT_TRUE(flash.ReadSector(sector, data));
    EXPECT_TRUE(AllBytes(data, 0xFF)) << sector;
  }
  ASSERT_TRUE(flash.ReadSector(128, data));
  EXPECT_TRUE(AllBytes(data, 0x22));
  // Blocks 3 and 4 held storage before the erase; only block 4 does now.
  EXPECT_EQ(flash.AllocatedBlockCount(), 1u);
}

TEST(NandFlash, AddressesPastTheEndAreRefused) {
  NandFlash flash(0x73);  // 1024 blocks of 32 sectors
  Sector data = Filled(0xAB);
  Spare spare{};
  EXPECT_EQ(flash.SectorCount(), 32768u);
  EXPECT_TRUE(flash.ReadSector(32767, data));
  // The successful read of sector 32767 filled the buffer with the flash's contents, so it needs
  // the pattern again before the refused read can be shown to leave it alone.
  data.fill(0xAB);
  EXPECT_FALSE(flash.ReadSector(32768, data));
  EXPECT_TRUE(AllBytes(data, 0xAB));
  EXPECT_FALSE(flash.ReadSpare(32768, spare));
  EXPECT_FALSE(flash.ProgramSector(32768, Filled(0)));
  EXPECT_FALSE(flash.EraseBlock(1024));
}

// markerByte is an index into the 16 spare bytes; sectorsPerBlock turns block numbers into sector
// numbers, so block 7 starts at sector 224 with 32 and at 1792 with 256.
struct MarkerCase {
  std::uint8_t code;
  int markerByte;
  std::uint32_t sectorsPerBlock;
};

void PrintTo(const MarkerCase& c, std::ostream* os) {
  *os << "chip " << std::hex << int{c.code};
}

class BadBlockMarks : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(BadBlockMarks, GoIntoTheMarkerByteOfTheFirstTwoSectors) {
  const MarkerCase c = GetParam();
  NandFlash flash(c.code);
  ASSERT_EQ(flash.SectorsPerBlock(), c.sectorsPerBlock);
  const std::uint32_t block = 7;
  const std::uint32_t first = block * c.sectorsPerBlock;
  flash.MarkBlockBad(block);
  EXPECT_TRUE(flash.IsBlockBad(block));
  EXPECT_FALSE(flash.IsBlockBad(block - 1));
  EXPECT_FALSE(flash.IsBlockBad(block + 1));
  for (std::uint32_t sector : {first, first + 1}) {
    Spare spare{};
    ASSERT_TRUE(flash.ReadSpare(sector, spare));
    // Comparing all 16 bytes also catches a mark that spills into the bytes beside it.
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(spare[i], i == c.markerByte ? 0x00 : 0xFF) << "sector " << sector << " byte " << i;
    }
  }
  Spare third{};
  ASSERT_TRUE(flash.ReadSpare(first + 2, third));
  EXPECT_TRUE(AllBytes(third, 0xFF));
}

TEST_P(BadBlockMarks, SurviveEveryEraseAttempt) {
  const MarkerCase c = GetParam();
  NandFlash flash(c.code);
  ASSERT_TRUE(flash.ProgramSector(5 * c.sectorsPerBlock + 3, Filled(0x5A)));
  flash.MarkBlockBad(5);
  EXPECT_FALSE(flash.EraseBlock(5));
  EXPECT_TRUE(flash.IsBlockBad(5));
  Sector data{};
  ASSERT_TRUE(flash.ReadSector(5 * c.sectorsPerBlock + 3, data));
  EXPECT_TRUE(AllBytes(data, 0x5A));  // a refused erase changes nothing
}

INSTANTIATE_TEST_SUITE_P(SmallAndLargePages, BadBlockMarks,
                         ::testing::Values(MarkerCase{0x73, 5, 32}, MarkerCase{0xF1, 0, 256}));

// The geometry a set of chips must give. blocks is the total over the addressed chips, and
// shifting it by blockShift gives sectors: 1024 << 5 = 32768.
struct ChipCase {
  std::uint8_t chip0;
  std::optional<std::uint8_t> chip1;
  std::int32_t unitCount;
  std::int32_t blockShift;
  std::int32_t capacityMB;
  std::uint32_t blocks;
};

void PrintTo(const ChipCase& c, std::ostream* os) {
  *os << "chips " << std::hex << int{c.chip0} << "+" << (c.chip1 ? int{*c.chip1} : 0);
}

class ChipCombinations : public ::testing::TestWithParam<ChipCase> {};

TEST_P(ChipCombinations, GiveTheAddressedGeometry) {
  const ChipCase c = GetParam();
  NandFlash flash(c.chip0, c.chip1);
  EXPECT_EQ(flash.Geometry().unitCount, c.unitCount);
  EXPECT_EQ(flash.Geometry().blockShift, c.blockShift);
  EXPECT_EQ(flash.Geometry().capacityMB, c.capacityMB);
  EXPECT_EQ(flash.BlockCount(), c.blocks);
  EXPECT_EQ(flash.SectorCount(), c.blocks << c.blockShift);
  EXPECT_EQ(flash.ChipCode(0), c.chip0);
  // The second code is reported even when the geometry leaves that chip out, as with 0x76 and
  // 0x75.
  EXPECT_EQ(flash.ChipCode(1), c.chip1);
  EXPECT_EQ(flash.ChipCode(2), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, ChipCombinations,
    ::testing::Values(ChipCase{0x73, std::nullopt, 1, 5, 16, 1024},
                      ChipCase{0x73, 0x73, 2, 5, 32, 2048},
                      ChipCase{0xD3, 0xD3, 16, 8, 2048, 16384},
                      // A second chip of another code is not addressed.
                      ChipCase{0x76, 0x75, 4, 5, 64, 4096},
                      // An unknown code gets the geometry of the table's first row.
                      ChipCase{0x42, std::nullopt, 1, 5, 16, 1024}));

TEST(NandFlash, TwoLargeChipsCostOnlyTheBlocksInUse) {
  NandFlash flash(0xD3, 0xD3);  // 2 GiB of sectors
  const std::uint32_t last = flash.SectorCount() - 1;
  ASSERT_TRUE(flash.ProgramSector(last, Filled(0x12)));
  // The mark alone takes storage, as its zero bytes must be kept; with the last sector's block
  // that makes two.
  flash.MarkBlockBad(9000);
  EXPECT_EQ(flash.AllocatedBlockCount(), 2u);
  Sector data{};
  ASSERT_TRUE(flash.ReadSector(last, data));
  EXPECT_TRUE(AllBytes(data, 0x12));
  // Programming all ones changes nothing and costs nothing.
  ASSERT_TRUE(flash.ProgramSector(0, Filled(0xFF)));
  EXPECT_EQ(flash.AllocatedBlockCount(), 2u);
}

}  // namespace
}  // namespace kma::sim
