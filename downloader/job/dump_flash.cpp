#include "downloader/job/dump_flash.h"

#include <cstring>

namespace kma {

std::uint64_t DumpRequests(const FlashGeometry& geometry, DumpBlocks blocks) {
  if (blocks.last < blocks.first) return 0;
  const std::uint64_t sectors = std::uint64_t{blocks.last - blocks.first + 1}
                                << geometry.blockShift;
  return 2 * sectors;
}

DumpResult DumpFlash(DownloadJob& job, DumpBlocks blocks,
                     const std::function<bool(const std::uint8_t*, std::size_t)>& write,
                     const std::function<void(std::uint64_t)>& progress,
                     const std::atomic<bool>* stop) {
  DumpResult result;
  const auto spb = static_cast<std::uint32_t>(job.geometry.sectorsPerBlock);
  const std::uint32_t blockCount = FlashEndSector(job.geometry) / spb;
  // One block at a time: a block is the unit a flash file is stored in, and erased blocks are
  // written from one buffer.
  std::vector<std::uint8_t> block(std::size_t{spb} * kDumpSectorBytes);
  const std::vector<std::uint8_t> erased(block.size(), kErasedFlashByte);
  std::uint64_t done = 0;
  for (std::uint32_t b = 0; b < blockCount; ++b) {
    if (b < blocks.first || b > blocks.last || result.stopped) {
      if (!write(erased.data(), erased.size())) {
        result.written = false;
        return result;
      }
      continue;
    }
    for (std::uint32_t s = 0; s < spb; ++s) {
      if (stop && stop->load()) {
        // The rest of the block is not read: erased, as everything after it.
        result.stopped = true;
        std::memset(&block[std::size_t{s} * kDumpSectorBytes], kErasedFlashByte,
                    std::size_t{spb - s} * kDumpSectorBytes);
        break;
      }
      const std::uint32_t sector = b * spb + s;
      std::uint8_t* raw = &block[std::size_t{s} * kDumpSectorBytes];
      const bool read =
          job.ReadSector(sector, raw) == 1 && job.ReadSpare(sector, raw + kSectorBytes) == 1;
      if (read) {
        ++result.sectorsRead;
      } else {
        // Whatever a failed read left behind is nothing the player vouched for.
        std::memset(raw, kErasedFlashByte, kDumpSectorBytes);
        result.failedSectors.push_back(sector);
      }
      if (progress) progress(++done);
    }
    if (!write(block.data(), block.size())) {
      result.written = false;
      return result;
    }
  }
  return result;
}

}  // namespace kma
