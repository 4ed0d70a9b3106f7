// Identification: the chip and its geometry, then (unless the flash is about to be formatted)
// the kernel block and the primary areas it lists.

#include "downloader/device/big_endian.h"
#include "downloader/job/download_job.h"
#include "downloader/job/texts.h"

namespace kma {

int DownloadJob::IdentifyFlash(platform::DeviceHandle handle) {
  deviceHandle = std::move(handle);
  identity = ChipIdentity{};

  // The cleared byte makes a read that delivers nothing yield code 0, which no chip has.
  std::uint8_t reply[2] = {0, 0};
  if (ReadId(0, reply)) identity.codes.push_back(reply[0]);
  const std::uint8_t deviceCode = reply[0];
  const auto row = LookUpGeometry(deviceCode);
  if (!row) {
    ShowMessage(texts::kUnknownChip);
    return 0;
  }
  geometry = *row;

  std::uint8_t secondReply[2] = {0, 0};
  if (ReadId(1, secondReply)) identity.codes.push_back(secondReply[0]);
  if (secondReply[0] == deviceCode) {
    // A second chip of the same kind: one flash of twice the size.
    geometry.unitCount *= 2;
    geometry.capacityMB *= 2;
  } else {
    // The player expects chip 0 to be selected again; the reply is not needed.
    std::uint8_t ignored[2] = {0, 0};
    ReadId(0, ignored);
  }

  areaTable[kFontAreaEntry] = 0;
  for (int entry = kImpmAreaEntry; entry <= kLastClearedEntry; ++entry) areaTable[entry] = 0;

  identity.geometry = geometry;
  // The flash is about to be formatted: nothing on it is worth reading.
  if (formatFlag) return 1;

  switch (ReadKernelBlock(areaTable)) {
    case KernelBlockRead::Read:
      return 1;
    case KernelBlockRead::MarkUnreadable:
      // A mark that cannot be read leaves the kernel block unknown, as a sector of it that
      // cannot be read does.
      ShowMessage(texts::kBlockMarkReadError);
      return 0;
    case KernelBlockRead::NotFound:
      ShowMessage(texts::kKernelBlockNotFound);
      return 0;
    case KernelBlockRead::ChecksumWrong:
      ShowMessage(texts::kKernelChecksumError);
      return 0;
  }
  return 0;
}

bool DownloadJob::ReadStoredAreaTable(AreaTable& table) {
  table = areaTable;
  return ReadKernelBlock(table) == KernelBlockRead::Read;
}

DownloadJob::KernelBlockRead DownloadJob::ReadKernelBlock(AreaTable& table) {
  // The kernel block is the second good block of the flash.
  std::uint32_t cursor = 0;
  spareReadFailed = false;
  FindGoodBlockForward(cursor);
  if (!spareReadFailed) {
    cursor += static_cast<std::uint32_t>(geometry.sectorsPerBlock);
    FindGoodBlockForward(cursor);
  }
  if (spareReadFailed) return KernelBlockRead::MarkUnreadable;
  if (cursor >= FlashEndSector(geometry)) return KernelBlockRead::NotFound;
  if (CheckKernelBlock(cursor) != 0) return KernelBlockRead::ChecksumWrong;
  ReadKernelTables(cursor, table);
  identity.kernelBlock = static_cast<std::int32_t>(cursor >> geometry.blockShift);
  return KernelBlockRead::Read;
}

void DownloadJob::ReadKernelTables(std::uint32_t kernelSector, AreaTable& table) {
  std::uint8_t buffer[kSectorBytes] = {};
  const int shift = geometry.blockShift;

  ReadSector(kernelSector + kKernelTableSector, buffer);
  for (int i = geometry.unitCount; i < geometry.unitCount + kKernelTablePositions; ++i) {
    table[i] = static_cast<std::int32_t>(LoadBigEndian(&buffer[2 * i], 2));
  }

  ReadSector(kernelSector + kKernelFontSector, buffer);
  table[kFontAreaEntry] = static_cast<std::int32_t>(LoadBigEndian(buffer, 2));

  ReadSector(kernelSector + kKernelImpmSector, buffer);
  for (int j = 0; j < (kImpmAreaSectors >> shift); ++j) {
    table[kImpmAreaEntry + j] = static_cast<std::int32_t>(LoadBigEndian(&buffer[2 * j], 2));
  }

  ReadSector(kernelSector + kKernelFourthSector, buffer);
  for (int j = 0; j < (kFourthAreaSectors >> shift); ++j) {
    table[kFourthAreaEntry + j] = static_cast<std::int32_t>(LoadBigEndian(&buffer[2 * j], 2));
  }
}

}  // namespace kma
