// Reading back every image sector of a copy along the block walk that wrote it, and comparing it
// with the image: right after a download writes the copy, and on its own to check a player.

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "downloader/image/image_format.h"
#include "downloader/job/download_job.h"
#include "downloader/job/run_events.h"
#include "downloader/job/texts.h"

namespace kma {

CopyReadBack DownloadJob::ReadBackImage(std::uint32_t start, bool backward,
                                        const std::uint8_t* image, bool untilFirstDifference) {
  CopyReadBack found;
  const int rows = chunkTable.rowCount;
  for (int i = 0; i < rows; ++i) found.sectors += chunkTable.sectorCount[i];
  spareReadFailed = false;
  std::uint32_t sector = start;
  std::size_t data = kImageHeaderBytes;
  std::int32_t compared = 0;
  std::uint8_t readBack[kSectorBytes];
  for (int i = 0; i < rows; ++i) {
    const std::int32_t count = chunkTable.sectorCount[i];
    for (std::int32_t j = 0; j < count; ++j, ++sector, ++compared) {
      const std::uint8_t* expected = image + data + kSectorBytes * j;
      // A sector that cannot be read counts as a difference: its buffer holds nothing the
      // device vouched for.
      const bool same =
          ReadSector(sector, readBack) == 1 && std::memcmp(readBack, expected, kSectorBytes) == 0;
      if (same) {
        const bool erasedLike = std::all_of(expected, expected + kSectorBytes,
                                            [](std::uint8_t byte) { return byte == 0xFF; });
        if (!erasedLike) ++found.foundWritten;
        continue;
      }
      if (found.firstDiffering < 0) found.firstDiffering = sector;
      ++found.differing;
      if (untilFirstDifference) return found;
    }
    // The walk after the last row finds nothing the read-back needs: its answer does not count.
    const bool onFlash = MoveToNextBlock(sector, backward);
    if (i < rows - 1 && (spareReadFailed || !onFlash)) {
      // The blocks the rest of the copy lies in cannot be told: none of it is read.
      found.walkBroken = true;
      found.differing += found.sectors - compared;
      return found;
    }
    data += kSectorBytes * count;
  }
  return found;
}

// 1 when every sector reads back as written; 0 at the first difference. A block mark that
// cannot be read ends the read-back too, with spareReadFailed set.
int DownloadJob::VerifyImage(std::uint32_t start, bool backward, const std::uint8_t* image) {
  if (notifier) notifier->SetStatusText(texts::kStatusVerifying);
  if (!ReadBackImage(start, backward, image, /*untilFirstDifference=*/true).Whole()) return 0;
  if (notifier) {
    progressCounter += 2;
    notifier->SetProgress(progressCounter);
  }
  if (events && currentCopy_) events->CopyReadBack(*currentCopy_);
  return 1;
}

std::optional<std::string> DownloadJob::ReadBackStoredCopy(ImageCopy copy, CopyReadBack& found) {
  found = CopyReadBack{};
  ImageBuffer buffer;
  const std::uint8_t* image = nullptr;
  std::size_t length = 0;
  std::string said;
  if (!LoadImageQuietly(ImagePath(copy.image), buffer, image, length, said)) return said;
  // What is compared is these bytes, whatever the file holds by now.
  if (events) events->CopyLoaded(copy, {image, loadedFileBytes_});
  const std::int32_t offset = CopySectorOffset(copy);
  if (!PlanChunks(offset, static_cast<std::uint32_t>(length - kImageHeaderBytes))) {
    return std::string(texts::kFileSizeError);
  }
  const std::int32_t areaBlock = CopyAreaBlock(copy);
  const auto blocks = static_cast<std::int64_t>(FlashEndSector(geometry) >> geometry.blockShift);
  // Block 0 holds the boot block and starts no area; an entry past the flash (0xFFFF fills an
  // unused position) names none either: the player has nowhere to find the copy.
  if (areaBlock <= 0 || areaBlock >= blocks) {
    for (int i = 0; i < chunkTable.rowCount; ++i) found.sectors += chunkTable.sectorCount[i];
    found.differing = found.sectors;
    found.walkBroken = found.sectors > 0;
    return std::nullopt;
  }
  const std::uint32_t start =
      (static_cast<std::uint32_t>(areaBlock) << geometry.blockShift) + offset;
  found = ReadBackImage(start, copy.backup, image, /*untilFirstDifference=*/false);
  return std::nullopt;
}

}  // namespace kma
