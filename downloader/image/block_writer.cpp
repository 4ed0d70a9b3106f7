// Writing one image into one flash area, block by block: whole blocks erased, the old sectors
// of a partly covered first or last block kept, bad blocks skipped upward or (backup copies)
// downward.

#include <optional>
#include <vector>

#include "downloader/image/image_format.h"
#include "downloader/job/download_job.h"
#include "downloader/job/run_events.h"
#include "downloader/job/texts.h"

namespace kma {

// Moves the sector address on to the next block of the walk. Upward the address already points
// one past the sector last written; downward it first steps back over the block just written.
// False when the walk has left the flash.
bool DownloadJob::MoveToNextBlock(std::uint32_t& sector, bool backward) {
  if (backward) {
    sector -= 2 * static_cast<std::uint32_t>(geometry.sectorsPerBlock);
    FindGoodBlockBackward(sector);
    return static_cast<std::int32_t>(sector) >= 0;
  }
  FindGoodBlockForward(sector);
  return sector < FlashEndSector(geometry);
}

std::int32_t DownloadJob::CopyLastBlock(std::int32_t areaBlock, std::int32_t rows, bool backward,
                                        const CopyBound& bound) {
  spareReadFailed = false;
  const int shift = geometry.blockShift;
  std::int32_t block = areaBlock;
  // After every row but the last the writing stands one past the block it filled (a first row
  // with an offset ends at its block's end too) and walks on from there.
  for (std::int32_t row = 1; row < rows && !bound.Passed(backward, block); ++row) {
    std::uint32_t sector = static_cast<std::uint32_t>(block + 1) << shift;
    if (!MoveToNextBlock(sector, backward) || spareReadFailed) return -1;
    block = static_cast<std::int32_t>(sector >> shift);
  }
  return block;
}

void DownloadJob::EraseBlockKeeping(std::uint32_t first, std::uint32_t end, KeepMode mode) {
  const auto spb = static_cast<std::uint32_t>(geometry.sectorsPerBlock);
  const std::uint32_t blockStart = first & ~(spb - 1);
  const std::uint32_t blockEnd = blockStart + spb;
  const std::uint32_t headEnd = mode == KeepHeadAndTail ? first : blockStart;

  std::vector<std::uint8_t> head((headEnd - blockStart) * kSectorBytes);
  std::vector<std::uint8_t> tail((blockEnd - end) * kSectorBytes);
  for (std::uint32_t s = blockStart; s < headEnd; ++s) {
    ReadSector(s, &head[(s - blockStart) * kSectorBytes]);
  }
  for (std::uint32_t s = end; s < blockEnd; ++s) ReadSector(s, &tail[(s - end) * kSectorBytes]);
  EraseBlock(blockStart);
  SetBlockTag(0);
  for (std::uint32_t s = blockStart; s < headEnd; ++s) {
    WriteSector(s, &head[(s - blockStart) * kSectorBytes]);
  }
  for (std::uint32_t s = end; s < blockEnd; ++s) WriteSector(s, &tail[(s - end) * kSectorBytes]);
}

int DownloadJob::DownloadImage(std::int32_t areaBlock, std::int32_t sectorOffset, const char* path,
                               bool verify, bool backward) {
  ImageBuffer buffer;
  const std::uint8_t* image = nullptr;
  std::size_t length = 0;
  if (!LoadImage(path, buffer, image, length)) return 0;
  // What is written from here on is these bytes, whatever the file holds by now.
  if (events && currentCopy_) events->CopyLoaded(*currentCopy_, {image, loadedFileBytes_});

  // Refuse what cannot be written whole before anything on the flash changes.
  if (!PlanChunks(sectorOffset, static_cast<std::uint32_t>(length - kImageHeaderBytes))) {
    return FailImage(texts::kFileSizeError, buffer);
  }
  // Every copy stays inside its own area: one that is longer would overwrite the next area. The
  // rows take at least as many blocks as they are; the walk below stops a copy that bad blocks
  // push past its bound before it writes there.
  const std::optional<CopyBound> bound = BoundAt(areaBlock, sectorOffset, backward);
  const char* const tooLong = backward ? texts::kBackupSizeError : texts::kFileSizeError;
  if (bound && !bound->Fits(backward, areaBlock, chunkTable.rowCount)) {
    return FailImage(tooLong, buffer);
  }
  auto pastLimit = [&](std::uint32_t at) {
    return bound && bound->Passed(backward, static_cast<std::int32_t>(at >> geometry.blockShift));
  };

  const std::int32_t spb = geometry.sectorsPerBlock;
  const std::uint32_t start =
      (static_cast<std::uint32_t>(areaBlock) << geometry.blockShift) + sectorOffset;
  SetBlockTag(0);
  spareReadFailed = false;
  std::uint32_t sector = start;
  std::size_t data = kImageHeaderBytes;
  std::int32_t blockStart = 0;
  const int rows = chunkTable.rowCount;
  for (int i = 0; i < rows; ++i) {
    const std::int32_t count = chunkTable.sectorCount[i];
    if (count == spb) {
      EraseBlock(sector);
    } else if (i == 0 || i == rows - 1) {
      if (chunkTable.firstSector[i] > blockStart) {
        EraseBlockKeeping(sector, sector + count, KeepHeadAndTail);
      } else if (chunkTable.lastSector[i] < blockStart + spb - 1) {
        EraseBlockKeeping(sector & ~static_cast<std::uint32_t>(spb - 1), sector + count, KeepTail);
      }
    }
    for (std::int32_t j = 0; j < count; ++j) {
      WriteSector(sector, image + data + kSectorBytes * j);
      ++sector;
    }
    // The walk runs after the last row too; only a row still to come needs the block it finds,
    // so only then does its answer count.
    const bool onFlash = MoveToNextBlock(sector, backward);
    const bool rowToCome = i < rows - 1;
    // A block whose mark could not be read may be taken for good by the player and for bad
    // here (or the other way round): the copy would not lie where the player looks for it.
    if (rowToCome && spareReadFailed) return FailImage(texts::kBlockMarkReadError, buffer);
    if (rowToCome && !onFlash) return FailImage(texts::kNoGoodBlockError, buffer);
    if (rowToCome && pastLimit(sector)) return FailImage(tooLong, buffer);
    data += kSectorBytes * count;
    blockStart += spb;
    if (notifier) {
      progressCounter += backward ? 2 : 4;
      notifier->SetProgress(progressCounter);
    }
  }

  if (events && currentCopy_) events->CopyWritten(*currentCopy_);
  if (verify && !VerifyImage(start, backward, image)) {
    return FailImage(spareReadFailed ? texts::kBlockMarkReadError : texts::kReadBackError, buffer);
  }
  return 1;  // the buffer is released on the way out
}

}  // namespace kma
