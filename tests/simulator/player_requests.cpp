/*
 * Reads a simulated player's flash through its own read commands and turns the kernel block's
 * tables into plain numbers for the tests. IsGoodBlock serves both searches: upward for the boot
 * and kernel blocks, downward for the backup areas. Nothing is kept between calls, so a result
 * shows the flash as it was when read.
 */
#include "tests/simulator/player_requests.h"

#include "downloader/device/big_endian.h"
#include "downloader/flash/area_map.h"

namespace kma::sim::testing {

bool IsGoodBlock(platform::ScsiDevice& device, const FlashGeometry& geometry, std::uint32_t block) {
  const std::uint32_t first = block << geometry.blockShift;
  Spare spare;
  for (const std::uint32_t sector : {first, first + 1}) {
    // Cleared before each read, so that the first sector's marker cannot pass for the second
    // one's. A failed read also makes the block bad.
    spare.fill(0);
    if (ReadSpare(device, sector, spare) != 1) return false;
    if (spare[BlockMarkerByte(geometry)] != 0xFF) return false;
  }
  return true;
}

DecodedSystemArea DecodeSystemArea(platform::ScsiDevice& device, const FlashGeometry& geometry) {
  DecodedSystemArea decoded;
  const std::uint32_t end = FlashEndSector(geometry) >> geometry.blockShift;
  std::uint32_t block = 0;
  while (block < end && !IsGoodBlock(device, geometry, block)) ++block;
  // Steps past the boot block before the next search: with blocks 0 and 3 bad, boot is 1 and
  // kernel 2.
  decoded.bootBlock = block++;
  while (block < end && !IsGoodBlock(device, geometry, block)) ++block;
  decoded.kernelBlock = block;

  const std::uint32_t k = block << geometry.blockShift;
  std::array<Sector, 7> sectors;
  for (std::uint32_t i = 0; i < sectors.size(); ++i) ReadSector(device, k + i, sectors[i]);
  for (const std::uint32_t s : kKernelSummedSectors) {
    for (const std::uint8_t byte : sectors[s]) decoded.computedChecksum += byte;
  }
  decoded.storedChecksum = LoadBigEndian(sectors[kKernelChecksumSector].data(), 4);

  const auto& table = sectors[kKernelTableSector];
  for (int i = 0; i < kKernelTablePositions; ++i) {
    // Entries are two bytes wide: with unitCount 16 the four values start at bytes 32, 34, 36 and
    // 38.
    decoded.tablePositions[i] = LoadBigEndian(&table[2 * (geometry.unitCount + i)], 2);
  }
  decoded.fontBlock = LoadBigEndian(sectors[kKernelFontSector].data(), 2);
  for (std::int32_t j = 0; j < (kImpmAreaSectors >> geometry.blockShift); ++j) {
    decoded.impmBlocks.push_back(LoadBigEndian(&sectors[kKernelImpmSector][2 * j], 2));
  }
  for (std::int32_t j = 0; j < (kFourthAreaSectors >> geometry.blockShift); ++j) {
    decoded.fourthBlocks.push_back(LoadBigEndian(&sectors[kKernelFourthSector][2 * j], 2));
  }
  return decoded;
}

std::vector<std::uint32_t> GoodBlocksDownFromBackupTop(platform::ScsiDevice& device,
                                                       const FlashGeometry& geometry) {
  std::vector<std::uint32_t> good;
  // Signed, so that the loop can end after block 0.
  for (std::int32_t block = kBackupTopBlock; block >= 0; --block) {
    if (IsGoodBlock(device, geometry, static_cast<std::uint32_t>(block))) {
      good.push_back(static_cast<std::uint32_t>(block));
    }
  }
  return good;
}

}  // namespace kma::sim::testing
