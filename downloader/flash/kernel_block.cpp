// The kernel block's checksum: the byte sum of sectors 0-3, 5 and 6, stored big-endian in the
// first four bytes of sector 4.

#include "downloader/device/big_endian.h"
#include "downloader/job/download_job.h"

namespace kma {

int DownloadJob::CheckKernelBlock(std::uint32_t kernelSector) {
  constexpr int kMismatch = 1;
  std::uint8_t buffer[kSectorBytes] = {};
  std::uint32_t sum = 0;
  for (std::uint32_t sector : kKernelSummedSectors) {
    // A sector that cannot be read cannot vouch for the block.
    if (ReadSector(kernelSector + sector, buffer) != 1) return kMismatch;
    for (std::uint8_t byte : buffer) sum += byte;
  }
  if (ReadSector(kernelSector + kKernelChecksumSector, buffer) != 1) return kMismatch;
  return LoadBigEndian(buffer, 4) == sum ? 0 : kMismatch;
}

}  // namespace kma
