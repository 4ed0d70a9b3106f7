#pragma once
// Where the simulated player's format puts its system area, and the bytes it writes there: the
// boot block (first good block), the kernel block (second good block) with its area tables and
// checksum, and the primary areas laid out upward over the good blocks after the kernel block.
// Planning and building are pure: the format (PlayerFirmware) writes what they return.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "simulator/nand_flash.h"

namespace kma::sim {

enum class SystemAreaId : std::uint8_t { Impm, Fourth, Font, Uit, Reserved1, Reserved2, Reserved3 };

struct SystemAreaSpec {
  SystemAreaId id;
  char tag[5];            // four letters, written into the kernel block's area directory
  std::uint32_t sectors;  // size in 512-byte sectors, the same on every chip
};

// The primary areas in the order they are laid out after the kernel block. Sizes are in sectors
// so that they mean the same bytes on 16 KiB and 128 KiB blocks; shifted right by blockShift they
// give block counts (IMPM 40 or 5, fourth 16 or 2, Font 64 or 8, UIT 128 or 16, each reserved
// area 16 or 2).
inline constexpr std::array<SystemAreaSpec, 7> kSystemAreas = {{
    {SystemAreaId::Impm, "IMPM", 1280},      // 640 KiB: the code image
    {SystemAreaId::Fourth, "AUX4", 512},     // 256 KiB: the fourth area
    {SystemAreaId::Font, "FONT", 2048},      // 1 MiB: the font file
    {SystemAreaId::Uit, "UIT ", 4096},       // 2 MiB: the user-interface file
    {SystemAreaId::Reserved1, "RSV1", 512},  // 256 KiB each: kept for the player's own use
    {SystemAreaId::Reserved2, "RSV2", 512},
    {SystemAreaId::Reserved3, "RSV3", 512},
}};

// The layouts a simulated player's format can write (the option layout=NAME). A real player's
// firmware chooses its own; the downloader must take every area from the kernel block, so the
// simulator offers other sizes and orders to keep tests from confirming one layout. The IMPM and
// fourth areas keep their sizes: the kernel block lists them block by block in lists of a fixed
// length.
enum class LayoutVariant : std::uint8_t {
  Standard,   // kSystemAreas
  Reordered,  // UIT first, the Font area between reserved ones, IMPM after them
  LargeFont,  // a Font area of 4 MiB
  SmallUit,   // a UIT area of 128 KiB, smaller than the sample UIT file
};

struct LayoutVariantSpec {
  LayoutVariant variant;
  const char* name;
  std::array<SystemAreaSpec, 7> areas;  // in the order they are laid out
};

inline constexpr std::array<LayoutVariantSpec, 4> kLayoutVariants = {{
    {LayoutVariant::Standard, "standard", kSystemAreas},
    {LayoutVariant::Reordered,
     "reordered",
     {{{SystemAreaId::Uit, "UIT ", 4096},
       {SystemAreaId::Reserved1, "RSV1", 512},
       {SystemAreaId::Font, "FONT", 2048},
       {SystemAreaId::Reserved2, "RSV2", 512},
       {SystemAreaId::Impm, "IMPM", 1280},
       {SystemAreaId::Fourth, "AUX4", 512},
       {SystemAreaId::Reserved3, "RSV3", 512}}}},
    {LayoutVariant::LargeFont,
     "large-font",
     {{{SystemAreaId::Impm, "IMPM", 1280},
       {SystemAreaId::Fourth, "AUX4", 512},
       {SystemAreaId::Font, "FONT", 8192},
       {SystemAreaId::Uit, "UIT ", 4096},
       {SystemAreaId::Reserved1, "RSV1", 512},
       {SystemAreaId::Reserved2, "RSV2", 512},
       {SystemAreaId::Reserved3, "RSV3", 512}}}},
    {LayoutVariant::SmallUit,
     "small-uit",
     {{{SystemAreaId::Impm, "IMPM", 1280},
       {SystemAreaId::Fourth, "AUX4", 512},
       {SystemAreaId::Font, "FONT", 2048},
       {SystemAreaId::Uit, "UIT ", 256},
       {SystemAreaId::Reserved1, "RSV1", 512},
       {SystemAreaId::Reserved2, "RSV2", 512},
       {SystemAreaId::Reserved3, "RSV3", 512}}}},
}};

const LayoutVariantSpec& LayoutVariantOf(LayoutVariant variant);

// The system area must end below this block, far under the backup areas that the downloader lays
// out downward from block 1023 (they reach down to about block 860 on 16 KiB-block chips). A
// flash with so many bad blocks that it does not fit gets no system area.
inline constexpr std::uint32_t kSystemAreaCeilingBlock = 512;

// Positions of the 16-bit table in kernel sector 1 (256 fill the sector). The firmware fills
// positions unitCount .. unitCount + 3; every other position holds 0xFFFF.
inline constexpr std::uint32_t kKernelTableSlots = 256;

// Version of the layout, written into the kernel header.
inline constexpr std::uint16_t kSystemAreaLayoutVersion = 1;

struct SystemAreaLayout {
  LayoutVariant variant = LayoutVariant::Standard;
  std::uint32_t bootBlock = 0;
  std::uint32_t kernelBlock = 0;
  // Good blocks of each area, by SystemAreaId.
  std::array<std::vector<std::uint32_t>, kSystemAreas.size()> areaBlocks;

  const std::vector<std::uint32_t>& Blocks(SystemAreaId id) const {
    return areaBlocks[static_cast<std::size_t>(id)];
  }
  // The highest block the system area uses.
  std::uint32_t LastBlock() const;
};

// Lays the system area out over the blocks that are good now. Nothing when the flash has too few
// good blocks below kSystemAreaCeilingBlock.
std::optional<SystemAreaLayout> PlanSystemArea(const NandFlash& flash,
                                               LayoutVariant variant = LayoutVariant::Standard);

using SectorBytes = std::array<std::uint8_t, 512>;

// Sector 0 of the boot block: a recognisable header; the rest of the boot block stays erased.
SectorBytes BuildBootSector(const NandFlash& flash);

// The chip code that a format wrote into the boot sector of this flash, or nothing when the
// flash holds no boot sector (never formatted, or erased since).
std::optional<std::uint8_t> RecordedChipCode(const NandFlash& flash);

// Sectors 0 to 6 of the kernel block. With damageChecksum the stored checksum is off by one.
std::array<SectorBytes, 7> BuildKernelSectors(const SystemAreaLayout& layout,
                                              const NandFlash& flash, bool damageChecksum);

// The sum of every byte of kernel sectors 0, 1, 2, 3, 5 and 6.
std::uint32_t KernelChecksum(const std::array<SectorBytes, 7>& sectors);

}  // namespace kma::sim
