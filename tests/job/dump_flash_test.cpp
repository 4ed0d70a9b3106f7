// Dumping a player's flash: every sector and its spare bytes in address order, the full size
// always (blocks not read and sectors that cannot be read are erased), with reads only.

#include "downloader/job/dump_flash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/simulated_player_fixture.h"

namespace kma {
namespace {

struct Dumped {
  DumpResult result;
  std::vector<std::uint8_t> bytes;
};

Dumped Dump(test::JobOnPlayer& on, DumpBlocks blocks, std::uint64_t stopAfter = 0) {
  on.job.formatFlag = 1;  // the chip alone
  // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros return without a value and
  // cannot be used in a function that returns one.
  EXPECT_EQ(on.job.IdentifyFlash(on.log), 1);
  Dumped dumped;
  std::atomic<bool> stop{false};
  dumped.result = DumpFlash(
      on.job, blocks,
      [&dumped](const std::uint8_t* bytes, std::size_t size) {
        // Pieces are appended in the order they arrive, so comparing the whole buffer also checks
        // the address order.
        dumped.bytes.insert(dumped.bytes.end(), bytes, bytes + size);
        return true;
      },
      [&](std::uint64_t done) { stop = stopAfter != 0 && done >= stopAfter; }, &stop);
  return dumped;
}

// The flash as its flash file holds it, with the sectors outside [first, end) erased.
std::vector<std::uint8_t> Expected(const sim::NandFlash& flash, std::uint32_t first,
                                   std::uint32_t end) {
  // The buffer starts at full size and fully erased, so whatever the loop skips already has its
  // expected value. The count is widened before multiplying to keep the product out of 32-bit
  // arithmetic.
  std::vector<std::uint8_t> bytes(std::uint64_t{flash.SectorCount()} * kDumpSectorBytes,
                                  kErasedFlashByte);
  for (std::uint32_t sector = first; sector < end; ++sector) {
    const std::uint8_t* raw = flash.RawBlock(sector / flash.SectorsPerBlock());
    // A block without raw bytes stays erased in the expected dump.
    if (!raw) continue;
    // With 32 sectors per block, sector 40 is index 8 of block 1.
    const std::size_t at = std::size_t{sector % flash.SectorsPerBlock()} * kDumpSectorBytes;
    std::copy_n(raw + at, kDumpSectorBytes,
                bytes.begin() + std::ptrdiff_t{sector} * kDumpSectorBytes);
  }
  return bytes;
}

TEST(DumpFlash, GivesTheFlashFileOfThePlayerWithReadsOnly) {
  test::JobOnPlayer on("sim:chip=0x73,bad=7+1000");
  const sim::NandFlash& flash = on.player->Flash();
  const Dumped dumped = Dump(on, {0, flash.BlockCount() - 1});
  EXPECT_TRUE(dumped.result.written);
  EXPECT_TRUE(dumped.result.failedSectors.empty());
  EXPECT_EQ(dumped.result.sectorsRead, flash.SectorCount());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole flash images.
  EXPECT_TRUE(dumped.bytes == Expected(flash, 0, flash.SectorCount()));
  EXPECT_EQ(on.log->Count(VendorOp::ReadSector) + on.log->Count(VendorOp::ReadSpare),
            DumpRequests(on.job.geometry, {0, flash.BlockCount() - 1}));
  // Apart from reading the ID, the log may hold just two requests per sector. Together with the
  // count of sector and spare reads above, this leaves no room for a write or an erase. Bad blocks
  // 7 and 1000 are included in the total.
  EXPECT_EQ(on.log->requests.size() - on.log->Count(VendorOp::ReadId), 2u * flash.SectorCount());
}

// Blocks 1-2 at 32 sectors each are sectors 32 to 95. The stop at 48 comes 16 sectors into block
// 1, so sectors 0 to 47 are kept although blocks 0-5 were asked for. In each case the output must
// still cover the whole chip.
TEST(DumpFlash, ErasesWhatIsNotReadAndKeepsTheFullSize) {
  const struct {
    const char* name;
    const char* device;
    DumpBlocks blocks;
    std::uint64_t stopAfter;
    std::uint32_t firstRead;  // sectors [firstRead, endRead) hold the player's bytes
    std::uint32_t endRead;
    std::vector<std::uint32_t> failed;
  } cases[] = {
      {"blocks 1-2", "sim:chip=0x73", {1, 2}, 0, 32, 96, {}},
      {"an unreadable sector", "sim:chip=0x73,read-error=40", {1, 2}, 0, 32, 96, {40}},
      {"stopped halfway through block 1", "sim:chip=0x73", {0, 5}, 48, 0, 48, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::JobOnPlayer on(c.device);
    const Dumped dumped = Dump(on, c.blocks, c.stopAfter);
    std::vector<std::uint8_t> expected = Expected(on.player->Flash(), c.firstRead, c.endRead);
    // An unreadable sector is erased in place: sector 40 becomes filler while its neighbours keep
    // their bytes and positions.
    for (const std::uint32_t sector : c.failed) {
      std::fill_n(expected.begin() + std::ptrdiff_t{sector} * kDumpSectorBytes, kDumpSectorBytes,
                  kErasedFlashByte);
    }
    EXPECT_EQ(dumped.bytes.size(), expected.size());
    EXPECT_TRUE(dumped.bytes == expected);
    EXPECT_EQ(dumped.result.failedSectors, c.failed);
    EXPECT_EQ(dumped.result.stopped, c.stopAfter != 0);
  }
}

}  // namespace
}  // namespace kma
