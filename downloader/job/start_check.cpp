#include "downloader/job/start_check.h"

#include <algorithm>

#include "downloader/job/run_copies.h"

namespace kma {

std::vector<ImageCopy> SelectedCopies(const DownloadJob& job) {
  std::vector<ImageCopy> copies;
  for (const CopyRow& row : kCopyTable) {
    if (!(job.imageSelection & row.selectBit)) continue;
    if (row.copy.backup && !job.backupFlag) continue;
    copies.push_back(row.copy);
  }
  return copies;
}

CopyCheck CheckSelectedCopies(DownloadJob& job) {
  CopyCheck check;
  CopyRows rows;
  rows.fill(-1);
  for (const ImageCopy copy : SelectedCopies(job)) {
    std::int32_t steps = 0;
    if (auto failure = job.CheckCopy(copy, steps)) {
      check.refused = copy;
      check.message = std::move(*failure);
      check.path = job.ImagePath(copy.image);
      return check;
    }
    rows[copy.Index()] = job.chunkTable.rowCount;
    check.progressTotal += steps;
  }
  // The areas the player lists now: a format writes its system area afresh, and the player keeps
  // its layout, so what it lists before the format bounds the copies before anything is erased.
  // A player whose kernel block cannot be read is checked against the backup layout alone, and
  // the run checks again once the format has written one.
  // Without a format the identification has read the kernel block already: its blocks cannot
  // have changed since, so it is not walked to again.
  AreaTable stored = job.areaTable;
  const bool known = !job.formatFlag || job.ReadStoredAreaTable(stored);
  if (auto refusal = job.CheckCopyBounds(rows, known ? &stored : nullptr)) {
    check.refused = refusal->copy;
    check.message = refusal->text;
    check.path = job.ImagePath(refusal->copy.image);
  }
  return check;
}

CopyRows PlannedCopyRows(DownloadJob& job) {
  CopyRows rows;
  rows.fill(-1);
  for (const ImageCopy copy : SelectedCopies(job)) {
    std::int32_t steps = 0;
    if (!job.CheckCopy(copy, steps)) rows[copy.Index()] = job.chunkTable.rowCount;
  }
  return rows;
}

std::int64_t PlannedCopyRequests(DownloadJob& job) {
  // A walk on to the next block reads the block marks of its first and second sector.
  constexpr std::int64_t kWalkReads = 2;
  const std::int32_t spb = job.geometry.sectorsPerBlock;
  std::int64_t requests = 0;
  for (const ImageCopy copy : SelectedCopies(job)) {
    std::int32_t steps = 0;
    if (job.CheckCopy(copy, steps)) continue;
    const ChunkTable& plan = job.chunkTable;
    requests += 1;  // the block tag set before the first block
    for (int i = 0; i < plan.rowCount; ++i) {
      const std::int32_t count = plan.sectorCount[i];
      const std::int32_t blockStart = i * spb;
      const bool partial =
          plan.firstSector[i] > blockStart || plan.lastSector[i] < blockStart + spb - 1;
      if (count == spb) {
        requests += 1;  // the erase
      } else if ((i == 0 || i == plan.rowCount - 1) && partial) {
        // The sectors around the new ones are read, the block erased and tagged, and they are
        // written back.
        requests += 2 * static_cast<std::int64_t>(spb - count) + 2;
      }
      requests += count + kWalkReads;
      if (job.verifyFlag) requests += count + kWalkReads;
    }
  }
  return requests;
}

int ProgressScale::Map(std::int32_t position) {
  if (position <= 0) {
    shown_ = 0;
    return 0;
  }
  // Without a known total the reports are shown as they come, as a plain 0-100 bar would.
  const std::int64_t scaled =
      total_ > 0 ? std::max<std::int64_t>(static_cast<std::int64_t>(position) * 100 / total_, 1)
                 : position;
  shown_ = std::max(shown_, static_cast<int>(std::min<std::int64_t>(scaled, 100)));
  return shown_;
}

int ProgressScale::MapEnd(std::int32_t position, bool done) {
  if (position <= 0) {
    shown_ = 0;
    return 0;
  }
  if (done) shown_ = 100;
  return shown_;
}

}  // namespace kma
