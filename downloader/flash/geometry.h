#pragma once
// The NAND chips the player may carry, as data: one row per device code. The downloader's
// identification and the simulated player's chips both read this table.

#include <cstdint>
#include <optional>

namespace kma {

struct FlashGeometry {
  std::int32_t largePage;  // 0: 512-byte pages (marker in spare byte 5); 1: 2048-byte (byte 0)
  std::int32_t unitCount;  // flash size in units of 1024 erase blocks
  std::int32_t rowAddressCycles;  // describes the chip; nothing consults it
  std::int32_t sectorsPerPage;    // describes the chip; nothing consults it
  std::int32_t blockShift;        // log2 of sectorsPerBlock
  std::int32_t sectorsPerBlock;
  std::int32_t capacityMB;  // describes the chip; nothing consults it

  bool operator==(const FlashGeometry&) const = default;
};

struct GeometryRow {
  std::uint8_t deviceCode;
  FlashGeometry geometry;
};

inline constexpr GeometryRow GeometryTable[] = {
    {.deviceCode = 0x73,
     .geometry = {.largePage = 0,
                  .unitCount = 1,
                  .rowAddressCycles = 2,
                  .sectorsPerPage = 1,
                  .blockShift = 5,
                  .sectorsPerBlock = 32,
                  .capacityMB = 16}},
    {.deviceCode = 0x75,
     .geometry = {.largePage = 0,
                  .unitCount = 2,
                  .rowAddressCycles = 2,
                  .sectorsPerPage = 1,
                  .blockShift = 5,
                  .sectorsPerBlock = 32,
                  .capacityMB = 32}},
    {.deviceCode = 0x76,
     .geometry = {.largePage = 0,
                  .unitCount = 4,
                  .rowAddressCycles = 3,
                  .sectorsPerPage = 1,
                  .blockShift = 5,
                  .sectorsPerBlock = 32,
                  .capacityMB = 64}},
    {.deviceCode = 0x79,
     .geometry = {.largePage = 0,
                  .unitCount = 8,
                  .rowAddressCycles = 3,
                  .sectorsPerPage = 1,
                  .blockShift = 5,
                  .sectorsPerBlock = 32,
                  .capacityMB = 128}},
    {.deviceCode = 0xF1,
     .geometry = {.largePage = 1,
                  .unitCount = 1,
                  .rowAddressCycles = 2,
                  .sectorsPerPage = 4,
                  .blockShift = 8,
                  .sectorsPerBlock = 256,
                  .capacityMB = 128}},
    {.deviceCode = 0xDA,
     .geometry = {.largePage = 1,
                  .unitCount = 2,
                  .rowAddressCycles = 3,
                  .sectorsPerPage = 4,
                  .blockShift = 8,
                  .sectorsPerBlock = 256,
                  .capacityMB = 256}},
    {.deviceCode = 0xDC,
     .geometry = {.largePage = 1,
                  .unitCount = 4,
                  .rowAddressCycles = 3,
                  .sectorsPerPage = 4,
                  .blockShift = 8,
                  .sectorsPerBlock = 256,
                  .capacityMB = 512}},
    {.deviceCode = 0xD3,
     .geometry = {.largePage = 1,
                  .unitCount = 8,
                  .rowAddressCycles = 3,
                  .sectorsPerPage = 4,
                  .blockShift = 8,
                  .sectorsPerBlock = 256,
                  .capacityMB = 1024}},
};

inline constexpr std::int32_t kBlocksPerUnit = 1024;

// The row of a device code, or nothing for a chip the player does not use.
std::optional<FlashGeometry> LookUpGeometry(std::uint8_t deviceCode);

// First sector after the last block: (unitCount << 10) << blockShift.
inline std::uint32_t FlashEndSector(const FlashGeometry& g) {
  return (static_cast<std::uint32_t>(g.unitCount) << 10) << g.blockShift;
}

// The spare byte that carries the block marker.
inline int BlockMarkerByte(const FlashGeometry& g) {
  return g.largePage ? 0 : 5;
}

}  // namespace kma
