// The backup areas, laid out downward over good blocks from block 1023.

#include "downloader/job/download_job.h"
#include "downloader/job/texts.h"

namespace kma {

// Moves the cursor one block down and on to the next good block at or below it. 0 when the
// walk has left the flash.
int DownloadJob::StepDown(std::uint32_t& cursor) {
  cursor -= static_cast<std::uint32_t>(geometry.sectorsPerBlock);
  FindGoodBlockBackward(cursor);
  return static_cast<std::int32_t>(cursor) >= 0 ? 1 : 0;
}

int DownloadJob::LocateBackupAreas() {
  const int shift = geometry.blockShift;
  const auto spb = static_cast<std::uint32_t>(geometry.sectorsPerBlock);
  bool inside = true;
  auto stepDown = [&](std::uint32_t& cursor, std::int32_t times) {
    for (std::int32_t i = 0; i < times && inside && !spareReadFailed; ++i) {
      inside = StepDown(cursor) == 1;
    }
  };

  std::uint32_t x = static_cast<std::uint32_t>(kBackupTopBlock) << shift;
  spareReadFailed = false;
  FindGoodBlockBackward(x);
  inside = static_cast<std::int32_t>(x) >= 0;
  // unitCount + 1 good blocks below the top stay free for the player.
  stepDown(x, 1 + geometry.unitCount);

  std::uint32_t uitTop = x;
  if (capacity > 0) stepDown(uitTop, (capacity * kCapacityUnitSectors) >> shift);
  const std::uint32_t uitBackup = uitTop;

  stepDown(x, kImpmAreaSectors >> shift);
  const std::uint32_t impmBackup = x;
  stepDown(x, kImpmAreaSectors >> shift);
  const std::uint32_t fourthBackup = x;
  stepDown(x, kFourthAreaSectors >> shift);
  const std::uint32_t fontBackup = x;

  // The areas are counted in good blocks as the player counts them: a mark that could not be
  // read leaves the count, and so every area below it, unknown.
  if (spareReadFailed) {
    ShowMessage(texts::kBlockMarkReadError);
    return 0;
  }
  // A flash with too many bad blocks would put backup copies below block 0.
  if (!inside) {
    ShowMessage(texts::kBackupAreaError);
    return 0;
  }
  areaTable[kUitBackupEntry] = static_cast<std::int32_t>(uitBackup / spb);
  areaTable[kImpmBackupEntry] = static_cast<std::int32_t>(impmBackup / spb);
  areaTable[kFourthBackupEntry] = static_cast<std::int32_t>(fourthBackup / spb);
  areaTable[kFontBackupEntry] = static_cast<std::int32_t>(fontBackup / spb);
  return 1;
}

std::int32_t DownloadJob::BackupFloorBlock(std::int32_t fontRows, std::int32_t stopAt) {
  // The Font backup, the lowest, takes one good block a row of the Font file, downward from its
  // first block: only the blocks the copy will use are walked, as its writing walks them.
  return CopyLastBlock(areaTable[kFontBackupEntry], fontRows, /*backward=*/true,
                       CopyBound{.limitBlock = stopAt});
}

}  // namespace kma
