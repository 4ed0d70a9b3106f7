#include <gtest/gtest.h>

#include "downloader/job/texts.h"
#include "tests/support/simulated_player_fixture.h"

namespace kma {
namespace {

struct KernelFixture : test::JobOnPlayer {
  explicit KernelFixture(const std::string& device = "sim:chip=0x73") : JobOnPlayer(device) {
    job.formatFlag = 1;
    EXPECT_EQ(job.IdentifyFlash(log), 1);
    player->Flash().EraseBlock(kBlock);
    log->requests.clear();
  }
  void Program(std::uint32_t sectorInBlock, std::initializer_list<std::uint8_t> head) {
    std::array<std::uint8_t, 512> data;
    data.fill(0xFF);
    std::copy(head.begin(), head.end(), data.begin());
    player->Flash().ProgramSector(kBlock * 32 + sectorInBlock,
                                  std::span<const std::uint8_t, 512>(data));
  }
  static constexpr std::uint32_t kBlock = 300;
};

TEST(CheckKernelBlock, AnErasedBlockNeedsTheSumOfAllOnes) {
  KernelFixture f;
  f.Program(4, {0x00, 0x0B, 0xF4, 0x00});  // 3072 x 255
  EXPECT_EQ(f.job.CheckKernelBlock(KernelFixture::kBlock * 32), 0);
  // Sectors 0-3, 5 and 6 and then the checksum sector, one request each.
  std::vector<std::uint32_t> sectors;
  for (const auto& r : f.log->requests) sectors.push_back(r.argument - KernelFixture::kBlock * 32);
  EXPECT_EQ(sectors, (std::vector<std::uint32_t>{0, 1, 2, 3, 5, 6, 4}));
}

TEST(CheckKernelBlock, AnyOtherSumIsAMismatch) {
  KernelFixture f;
  f.Program(4, {0x00, 0x0B, 0xF4, 0x00});
  f.Program(6, {0xFE});  // one bit less in a summed sector
  EXPECT_EQ(f.job.CheckKernelBlock(KernelFixture::kBlock * 32), 1);
}

TEST(CheckKernelBlock, AnUnreadableSectorIsAMismatch) {
  // The unreadable sector is erased, like every other: summed as read, the block would pass.
  KernelFixture f("sim:chip=0x73,read-error=" + std::to_string(KernelFixture::kBlock * 32 + 2));
  f.Program(4, {0x00, 0x0B, 0xF4, 0x00});
  EXPECT_EQ(f.job.CheckKernelBlock(KernelFixture::kBlock * 32), 1);
}

}  // namespace
}  // namespace kma
