#include "simulator/system_area_layout.h"

#include <algorithm>
#include <cstring>

#include "downloader/device/big_endian.h"
#include "downloader/flash/area_map.h"

namespace kma::sim {

namespace {

constexpr char kBootMagic[] = "KMA2700-BOOT";
constexpr char kKernelMagic[] = "KMA2700-KERNEL";
constexpr std::size_t kMagicBytes = 16;  // the magic, padded with zero bytes

// Kernel sector 0, after the magic: 16-bit fields.
constexpr std::size_t kHeaderVersion = 16;
constexpr std::size_t kHeaderDeviceCode = 18;  // one byte
constexpr std::size_t kHeaderChips = 19;       // one byte: chips counted in the flash
constexpr std::size_t kHeaderUnitCount = 20;
constexpr std::size_t kHeaderBlockShift = 22;
constexpr std::size_t kHeaderBootBlock = 24;
constexpr std::size_t kHeaderKernelBlock = 26;

// Kernel sector 3: one 8-byte directory entry per area: tag, first block, block count.
constexpr std::size_t kDirectoryEntryBytes = 8;

// The next good block at or after block, below the ceiling.
std::optional<std::uint32_t> NextGoodBlock(const NandFlash& flash, std::uint32_t block) {
  const std::uint32_t end = std::min(flash.BlockCount(), kSystemAreaCeilingBlock);
  for (; block < end; ++block) {
    if (!flash.IsBlockBad(block)) return block;
  }
  return std::nullopt;
}

void StoreBlockList(SectorBytes& sector, const std::vector<std::uint32_t>& blocks) {
  for (std::size_t i = 0; i < blocks.size(); ++i) StoreBigEndian(&sector[2 * i], 2, blocks[i]);
}

SectorBytes Filled(std::uint8_t value) {
  SectorBytes sector;
  sector.fill(value);
  return sector;
}

}  // namespace

std::uint32_t SystemAreaLayout::LastBlock() const {
  std::uint32_t last = kernelBlock;
  for (const auto& blocks : areaBlocks) {
    if (!blocks.empty()) last = std::max(last, blocks.back());
  }
  return last;
}

const LayoutVariantSpec& LayoutVariantOf(LayoutVariant variant) {
  for (const auto& spec : kLayoutVariants) {
    if (spec.variant == variant) return spec;
  }
  return kLayoutVariants.front();
}

std::optional<SystemAreaLayout> PlanSystemArea(const NandFlash& flash, LayoutVariant variant) {
  SystemAreaLayout layout;
  layout.variant = variant;
  const auto boot = NextGoodBlock(flash, 0);
  if (!boot) return std::nullopt;
  const auto kernel = NextGoodBlock(flash, *boot + 1);
  if (!kernel) return std::nullopt;
  layout.bootBlock = *boot;
  layout.kernelBlock = *kernel;

  std::uint32_t next = *kernel + 1;
  for (const SystemAreaSpec& area : LayoutVariantOf(variant).areas) {
    // Every area takes at least one block, also one smaller than a block of this chip.
    const std::uint32_t count =
        std::max<std::uint32_t>(1, area.sectors >> flash.Geometry().blockShift);
    for (std::uint32_t i = 0; i < count; ++i) {
      const auto block = NextGoodBlock(flash, next);
      if (!block) return std::nullopt;
      layout.areaBlocks[static_cast<std::size_t>(area.id)].push_back(*block);
      next = *block + 1;
    }
  }
  return layout;
}

SectorBytes BuildBootSector(const NandFlash& flash) {
  SectorBytes sector = Filled(0x00);
  std::memcpy(sector.data(), kBootMagic, sizeof kBootMagic - 1);
  StoreBigEndian(&sector[kHeaderVersion], 2, kSystemAreaLayoutVersion);
  sector[kHeaderDeviceCode] = flash.ChipCode(0).value_or(0);
  return sector;
}

std::optional<std::uint8_t> RecordedChipCode(const NandFlash& flash) {
  const auto boot = NextGoodBlock(flash, 0);
  if (!boot) return std::nullopt;
  SectorBytes sector{};
  if (!flash.ReadSector(flash.FirstSectorOfBlock(*boot), sector)) return std::nullopt;
  if (std::memcmp(sector.data(), kBootMagic, sizeof kBootMagic - 1) != 0) return std::nullopt;
  return sector[kHeaderDeviceCode];
}

std::array<SectorBytes, 7> BuildKernelSectors(const SystemAreaLayout& layout,
                                              const NandFlash& flash, bool damageChecksum) {
  const FlashGeometry& g = flash.Geometry();
  std::array<SectorBytes, 7> sectors;

  // Sector 0: header.
  SectorBytes& header = sectors[0];
  header = Filled(0x00);
  static_assert(sizeof kKernelMagic - 1 <= kMagicBytes);
  std::memcpy(header.data(), kKernelMagic, sizeof kKernelMagic - 1);
  StoreBigEndian(&header[kHeaderVersion], 2, kSystemAreaLayoutVersion);
  header[kHeaderDeviceCode] = flash.ChipCode(0).value_or(0);
  header[kHeaderChips] = flash.ChipCode(1) == flash.ChipCode(0) ? 2 : 1;
  StoreBigEndian(&header[kHeaderUnitCount], 2, static_cast<std::uint32_t>(g.unitCount));
  StoreBigEndian(&header[kHeaderBlockShift], 2, static_cast<std::uint32_t>(g.blockShift));
  StoreBigEndian(&header[kHeaderBootBlock], 2, layout.bootBlock);
  StoreBigEndian(&header[kHeaderKernelBlock], 2, layout.kernelBlock);

  // Sector 1: first blocks of the UIT area and the three reserved areas at positions
  // unitCount .. unitCount + 3.
  sectors[kKernelTableSector] = Filled(0xFF);
  const SystemAreaId tableAreas[kKernelTablePositions] = {
      SystemAreaId::Uit, SystemAreaId::Reserved1, SystemAreaId::Reserved2, SystemAreaId::Reserved3};
  for (int i = 0; i < kKernelTablePositions; ++i) {
    const std::size_t position = static_cast<std::size_t>(g.unitCount + i);
    StoreBigEndian(&sectors[kKernelTableSector][2 * position], 2,
                   layout.Blocks(tableAreas[i]).front());
  }

  // Sector 2: the Font area's blocks, the first one at bytes 0-1.
  sectors[kKernelFontSector] = Filled(0xFF);
  StoreBlockList(sectors[kKernelFontSector], layout.Blocks(SystemAreaId::Font));

  // Sector 3: a directory of all areas, for people and tools that inspect a player.
  SectorBytes& directory = sectors[3];
  directory = Filled(0x00);
  const auto& areas = LayoutVariantOf(layout.variant).areas;
  for (std::size_t a = 0; a < areas.size(); ++a) {
    std::uint8_t* entry = &directory[a * kDirectoryEntryBytes];
    const auto& blocks = layout.Blocks(areas[a].id);
    std::memcpy(entry, areas[a].tag, 4);
    StoreBigEndian(entry + 4, 2, blocks.front());
    StoreBigEndian(entry + 6, 2, static_cast<std::uint32_t>(blocks.size()));
  }

  // Sectors 5 and 6: the IMPM and fourth area block lists.
  sectors[kKernelImpmSector] = Filled(0xFF);
  StoreBlockList(sectors[kKernelImpmSector], layout.Blocks(SystemAreaId::Impm));
  sectors[kKernelFourthSector] = Filled(0xFF);
  StoreBlockList(sectors[kKernelFourthSector], layout.Blocks(SystemAreaId::Fourth));

  // Sector 4: the checksum of the others, the rest left erased.
  sectors[kKernelChecksumSector] = Filled(0xFF);
  const std::uint32_t sum = KernelChecksum(sectors) + (damageChecksum ? 1 : 0);
  StoreBigEndian(&sectors[kKernelChecksumSector][0], 4, sum);
  return sectors;
}

std::uint32_t KernelChecksum(const std::array<SectorBytes, 7>& sectors) {
  std::uint32_t sum = 0;
  for (const std::uint32_t s : kKernelSummedSectors) {
    for (const std::uint8_t byte : sectors[s]) sum += byte;
  }
  return sum;
}

}  // namespace kma::sim
