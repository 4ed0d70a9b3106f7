#pragma once
// Sends single vendor commands to a simulated player the way the downloader builds them, and
// reads its system area back the way the downloader reads it, so that the tests check the
// player through its own interface.

#include <array>
#include <cstdint>
#include <vector>

#include "downloader/device/vendor_commands.h"
#include "downloader/flash/geometry.h"
#include "platform/scsi_device.h"

namespace kma::sim::testing {

using Sector = std::array<std::uint8_t, 512>;
using Spare = std::array<std::uint8_t, 16>;

inline int Send(platform::ScsiDevice& device, VendorOp op, std::uint32_t argument,
                std::uint8_t* buffer = nullptr) {
  return device.Send(MakeVendorRequest(op, argument, buffer));
}

inline int ReadSector(platform::ScsiDevice& device, std::uint32_t sector, Sector& data) {
  return Send(device, VendorOp::ReadSector, sector, data.data());
}

inline int ReadSpare(platform::ScsiDevice& device, std::uint32_t sector, Spare& spare) {
  return Send(device, VendorOp::ReadSpare, sector, spare.data());
}

inline int WriteSector(platform::ScsiDevice& device, std::uint32_t sector, Sector data) {
  return Send(device, VendorOp::WriteSector, sector, data.data());
}

inline int EraseBlock(platform::ScsiDevice& device, std::uint32_t sector) {
  return Send(device, VendorOp::EraseBlock, sector);
}

inline Sector Filled(std::uint8_t value) {
  Sector sector;
  sector.fill(value);
  return sector;
}

// What the downloader finds in a formatted flash.
struct DecodedSystemArea {
  std::uint32_t bootBlock = 0;
  std::uint32_t kernelBlock = 0;
  std::uint32_t storedChecksum = 0;
  std::uint32_t computedChecksum = 0;
  std::array<std::uint32_t, 4> tablePositions{};  // sector 1, positions unitCount .. +3
  std::uint32_t fontBlock = 0;                    // sector 2, bytes 0-1
  std::vector<std::uint32_t> impmBlocks;          // sector 5
  std::vector<std::uint32_t> fourthBlocks;        // sector 6
};

// True when both marker bytes of the block read 0xFF.
bool IsGoodBlock(platform::ScsiDevice& device, const FlashGeometry& geometry, std::uint32_t block);

// Finds the kernel block (the second good block) and reads its tables and checksum.
DecodedSystemArea DecodeSystemArea(platform::ScsiDevice& device, const FlashGeometry& geometry);

// The good blocks from block 1023 downward, as the downloader counts them for its backup areas.
std::vector<std::uint32_t> GoodBlocksDownFromBackupTop(platform::ScsiDevice& device,
                                                       const FlashGeometry& geometry);

}  // namespace kma::sim::testing
