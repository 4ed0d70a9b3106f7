#pragma once
// Reading a player's whole flash, or a range of its blocks, into the simulated player's flash-file
// format: every sector in address order as its 512 data bytes and its 16 spare bytes. Reads only
// (ReadSector and ReadSpare, one each a sector). What is not read, and a sector whose read fails,
// is given as erased, so the dump always has the flash's full size.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "downloader/device/vendor_commands.h"
#include "downloader/job/download_job.h"

namespace kma {

inline constexpr std::uint32_t kDumpSectorBytes = kSectorBytes + kSpareBytes;
inline constexpr std::uint8_t kErasedFlashByte = 0xFF;

struct DumpBlocks {
  std::uint32_t first = 0;
  std::uint32_t last = 0;  // inclusive
};

// Requests a dump of these blocks sends on a chip of this geometry: two a sector.
std::uint64_t DumpRequests(const FlashGeometry& geometry, DumpBlocks blocks);

struct DumpResult {
  std::vector<std::uint32_t> failedSectors;  // written as erased
  std::uint64_t sectorsRead = 0;             // read whole
  bool written = true;                       // false: the output refused bytes; the dump stopped
  bool stopped = false;                      // `stop` was set; the dump ended early
};

// Dumps the flash of an identified job (its geometry set) to `write`, which takes the bytes in
// address order and returns false when it cannot keep them. Blocks outside `blocks` (which must
// lie on the flash) are written erased without a request. `progress`, when set, is called after
// every sector read with the sectors read so far. `stop`, when set, ends the dump at the next
// sector.
DumpResult DumpFlash(DownloadJob& job, DumpBlocks blocks,
                     const std::function<bool(const std::uint8_t*, std::size_t)>& write,
                     const std::function<void(std::uint64_t)>& progress = {},
                     const std::atomic<bool>* stop = nullptr);

}  // namespace kma
