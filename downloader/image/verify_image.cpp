// Reading back every image sector just written, along the same block walk, and comparing it
// with the image.

#include <cstring>

#include "downloader/image/image_format.h"
#include "downloader/job/download_job.h"
#include "downloader/job/run_events.h"
#include "downloader/job/texts.h"

namespace kma {

// 1 when every sector reads back as written; 0 at the first difference. A sector that cannot
// be read counts as a difference: its buffer holds nothing the device vouched for. A block mark
// that cannot be read ends the read-back too, with spareReadFailed set.
int DownloadJob::VerifyImage(std::uint32_t start, bool backward, const std::uint8_t* image) {
  if (notifier) notifier->SetStatusText(texts::kStatusVerifying);
  spareReadFailed = false;
  std::uint32_t sector = start;
  std::size_t data = kImageHeaderBytes;
  std::uint8_t readBack[kSectorBytes];
  const int rows = chunkTable.rowCount;
  for (int i = 0; i < rows; ++i) {
    const std::int32_t count = chunkTable.sectorCount[i];
    for (std::int32_t j = 0; j < count; ++j) {
      if (ReadSector(sector, readBack) != 1) return 0;
      ++sector;
      if (std::memcmp(readBack, image + data + kSectorBytes * j, kSectorBytes) != 0) return 0;
    }
    // The walk after the last row finds nothing the read-back needs: its answer does not count.
    const bool onFlash = MoveToNextBlock(sector, backward);
    if (i < rows - 1 && (spareReadFailed || !onFlash)) return 0;
    data += kSectorBytes * count;
  }
  if (notifier) {
    progressCounter += 2;
    notifier->SetProgress(progressCounter);
  }
  if (events && currentCopy_) events->CopyReadBack(*currentCopy_);
  return 1;
}

}  // namespace kma
