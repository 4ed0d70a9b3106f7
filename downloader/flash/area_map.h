#pragma once
// The player's system area map: what the kernel block holds and where the backup areas go.
// The downloader reads it; the simulated player's format writes it.

#include <array>
#include <cstdint>

namespace kma {

// Block numbers of the flash areas, entries 0 to 94.
inline constexpr int kAreaTableEntries = 95;
using AreaTable = std::array<std::int32_t, kAreaTableEntries>;

// Entries unitCount .. unitCount + 3 come from kernel sector 1; entry unitCount is the UIT area.
inline constexpr int kKernelTablePositions = 4;
inline constexpr int kFontAreaEntry = 20;
inline constexpr int kFourthAreaEntry = 21;   // 512 >> blockShift entries
inline constexpr int kImpmAreaEntry = 41;     // 1280 >> blockShift entries
inline constexpr int kLastClearedEntry = 90;  // 41..90 are cleared by every identification
inline constexpr int kUitBackupEntry = 91;
inline constexpr int kFontBackupEntry = 92;
inline constexpr int kFourthBackupEntry = 93;
inline constexpr int kImpmBackupEntry = 94;

// Area sizes in sectors: the IMPM area is 640 KiB and the fourth area 256 KiB; shifted right by
// blockShift they give block counts (40 and 16 on small-page chips, 5 and 2 on large-page ones).
inline constexpr std::int32_t kImpmAreaSectors = 1280;
inline constexpr std::int32_t kFourthAreaSectors = 512;
// One unit of the job's capacity: 64 KiB.
inline constexpr std::int32_t kCapacityUnitSectors = 128;
// The backup areas are laid out downward from the last block of the first 1024 blocks.
inline constexpr std::int32_t kBackupTopBlock = 1023;

// Sectors of the kernel block.
inline constexpr std::uint32_t kKernelTableSector = 1;     // 16-bit block numbers by position
inline constexpr std::uint32_t kKernelFontSector = 2;      // bytes 0-1: first Font block
inline constexpr std::uint32_t kKernelChecksumSector = 4;  // bytes 0-3: the checksum
inline constexpr std::uint32_t kKernelImpmSector = 5;      // the IMPM block list
inline constexpr std::uint32_t kKernelFourthSector = 6;    // the fourth area's block list
// The sectors whose bytes the checksum adds up, in the order they are read.
inline constexpr std::array<std::uint32_t, 6> kKernelSummedSectors = {0, 1, 2, 3, 5, 6};

}  // namespace kma
