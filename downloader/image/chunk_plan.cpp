// Cutting an image body at block boundaries into the rows of the chunk table.

#include <cstring>

#include "downloader/job/download_job.h"

namespace kma {

int DownloadJob::PlanChunks(std::int32_t sectorOffset, std::uint32_t bodyBytes) {
  std::memset(&chunkTable, 0, sizeof chunkTable);
  const std::int32_t spb = geometry.sectorsPerBlock;
  std::int32_t first = sectorOffset;
  const std::int32_t end = sectorOffset + static_cast<std::int32_t>(bodyBytes / 512);
  std::int32_t boundary = spb;
  while (chunkTable.rowCount < kChunkRows) {
    const int row = chunkTable.rowCount++;
    const std::int32_t last = (end < boundary ? end : boundary) - 1;
    chunkTable.sectorCount[row] = last - first + 1;
    chunkTable.firstSector[row] = first;
    chunkTable.lastSector[row] = last;
    if (end <= boundary) return 1;
    first = boundary;
    boundary += spb;
  }
  // The rest of the body would be neither written nor verified.
  return 0;
}

}  // namespace kma
