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
    {0x73, {0, 1, 2, 1, 5, 32, 16}},   {0x75, {0, 2, 2, 1, 5, 32, 32}},
    {0x76, {0, 4, 3, 1, 5, 32, 64}},   {0x79, {0, 8, 3, 1, 5, 32, 128}},
    {0xF1, {1, 1, 2, 4, 8, 256, 128}}, {0xDA, {1, 2, 3, 4, 8, 256, 256}},
    {0xDC, {1, 4, 3, 4, 8, 256, 512}}, {0xD3, {1, 8, 3, 4, 8, 256, 1024}},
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
