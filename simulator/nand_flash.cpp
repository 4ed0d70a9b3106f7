/*
 * Holds one owned buffer per erase block, where a null pointer stands for a block that is all
 * 0xFF. Reads answer a null block with 0xFF bytes. Programming, marking and raw stores get their
 * buffer from WritableBlock, which creates it on first use, and erasing drops it again. The
 * geometry's block shift turns a sector number into a block index and a position inside that
 * block.
 */
#include "simulator/nand_flash.h"

#include <algorithm>
#include <cstring>

namespace kma::sim {

namespace {

// The sectors of a block whose spare bytes carry the block marker.
constexpr std::uint32_t kMarkedSectors = 2;

FlashGeometry GeometryOfChip(std::uint8_t code) {
  if (const auto geometry = LookUpGeometry(code)) return *geometry;
  // An unknown chip still needs an array; the first row is the smallest one.
  return GeometryTable[0].geometry;
}

}  // namespace

FlashGeometry AddressedGeometry(std::uint8_t chip0Code, std::optional<std::uint8_t> chip1Code) {
  FlashGeometry geometry = GeometryOfChip(chip0Code);
  // An empty optional compares unequal to any code, so a single chip is never doubled.
  if (chip1Code == chip0Code) {
    geometry.unitCount *= 2;
    geometry.capacityMB *= 2;
  }
  return geometry;
}

NandFlash::NandFlash(std::uint8_t chip0Code, std::optional<std::uint8_t> chip1Code)
    : geometry_(AddressedGeometry(chip0Code, chip1Code)) {
  chipCodes_[0] = chip0Code;
  if (chip1Code) {
    chipCodes_[1] = *chip1Code;
    chipCount_ = 2;
  }
  // Creates only null pointers, so a new flash reads as erased. BlockCount() and SectorCount()
  // follow from this size.
  blocks_.resize(static_cast<std::size_t>(geometry_.unitCount) * kBlocksPerUnit);
}

std::optional<std::uint8_t> NandFlash::ChipCode(int chip) const {
  if (chip < 0 || chip >= chipCount_) return std::nullopt;
  return chipCodes_[chip];
}

bool NandFlash::ReadSector(std::uint32_t sector, std::span<std::uint8_t, 512> data) const {
  if (sector >= SectorCount()) return false;
  const std::uint8_t* block = blocks_[BlockOfSector(sector)].get();
  if (block == nullptr) {
    std::fill(data.begin(), data.end(), kErasedByte);
  } else {
    // The mask works because a block holds a power of two of sectors. With 32 sectors a block,
    // sector 70 is index 6 of block 2, at offset 6 * 528 = 3168.
    const std::uint32_t offset = (sector & (SectorsPerBlock() - 1)) * kRawSectorBytes;
    std::memcpy(data.data(), block + offset, data.size());
  }
  return true;
}

bool NandFlash::ReadSpare(std::uint32_t sector, std::span<std::uint8_t, 16> spare) const {
  if (sector >= SectorCount()) return false;
  const std::uint8_t* block = blocks_[BlockOfSector(sector)].get();
  if (block == nullptr) {
    std::fill(spare.begin(), spare.end(), kErasedByte);
  } else {
    const std::uint32_t offset = (sector & (SectorsPerBlock() - 1)) * kRawSectorBytes + 512;
    std::memcpy(spare.data(), block + offset, spare.size());
  }
  return true;
}

bool NandFlash::ProgramSector(std::uint32_t sector, std::span<const std::uint8_t, 512> data) {
  if (sector >= SectorCount()) return false;
  // Writing all ones changes nothing and must not cost storage.
  if (std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == kErasedByte; })) {
    return true;
  }
  std::uint8_t* stored =
      WritableBlock(BlockOfSector(sector)) + (sector & (SectorsPerBlock() - 1)) * kRawSectorBytes;
  // ANDing can only clear bits: 0xF0 programmed with 0x3C becomes 0x30. The spare bytes stay as
  // they are.
  for (std::size_t i = 0; i < data.size(); ++i) stored[i] &= data[i];
  return true;
}

bool NandFlash::EraseBlock(std::uint32_t block) {
  // The bad mark lives in the block's own spare bytes, so it must be checked before the buffer is
  // dropped, or the erase would wipe it out.
  if (block >= BlockCount() || IsBlockBad(block)) return false;
  blocks_[block].reset();
  return true;
}

bool NandFlash::IsBlockBad(std::uint32_t block) const {
  if (block >= BlockCount()) return false;
  const std::uint8_t* stored = blocks_[block].get();
  if (stored == nullptr) return false;
  const int marker = BlockMarkerByte(geometry_);
  for (std::uint32_t i = 0; i < kMarkedSectors; ++i) {
    if (stored[i * kRawSectorBytes + 512 + marker] != kErasedByte) return true;
  }
  return false;
}

void NandFlash::MarkBlockBad(std::uint32_t block) {
  if (block >= BlockCount()) return;
  // Marking an erased block gives it storage, since the mark has to be kept somewhere; its other
  // bytes stay 0xFF.
  std::uint8_t* stored = WritableBlock(block);
  const int marker = BlockMarkerByte(geometry_);
  for (std::uint32_t i = 0; i < kMarkedSectors; ++i) {
    stored[i * kRawSectorBytes + 512 + marker] &= kBadBlockMark;
  }
}

const std::uint8_t* NandFlash::RawBlock(std::uint32_t block) const {
  if (block >= BlockCount()) return nullptr;
  return blocks_[block].get();
}

void NandFlash::StoreRawBlock(std::uint32_t block, std::span<const std::uint8_t> raw) {
  // The size must match exactly because the copy below fills a buffer of RawBlockBytes() bytes.
  if (block >= BlockCount() || raw.size() != RawBlockBytes()) return;
  // Dropping an all-0xFF block keeps storage sparse. Bad marks are not checked here: the raw bytes
  // replace them along with everything else.
  if (std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == kErasedByte; })) {
    blocks_[block].reset();
    return;
  }
  std::memcpy(WritableBlock(block), raw.data(), raw.size());
}

std::size_t NandFlash::AllocatedBlockCount() const {
  return static_cast<std::size_t>(
      std::count_if(blocks_.begin(), blocks_.end(), [](const auto& b) { return b != nullptr; }));
}

// Does no range check, so callers check the block number first. The new buffer starts
// uninitialised and must be filled with 0xFF, or programming would AND into random bytes. The
// pointer is valid until the block is erased.
std::uint8_t* NandFlash::WritableBlock(std::uint32_t block) {
  auto& stored = blocks_[block];
  if (!stored) {
    stored = std::make_unique_for_overwrite<std::uint8_t[]>(RawBlockBytes());
    std::memset(stored.get(), kErasedByte, RawBlockBytes());
  }
  return stored.get();
}

}  // namespace kma::sim
