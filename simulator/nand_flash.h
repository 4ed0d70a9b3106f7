#pragma once
// The simulated player's NAND array: 512-byte sectors, each with 16 spare bytes, grouped in erase
// blocks. Storage is sparse: a block takes memory only once something in it differs from 0xFF,
// so that two 1 GiB chips cost a few blocks' worth of memory after a format.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "downloader/flash/geometry.h"

namespace kma::sim {

// A sector as the flash file stores it: 512 data bytes followed by the 16 spare bytes.
inline constexpr std::uint32_t kRawSectorBytes = 528;
// The value of every bit of an erased block.
inline constexpr std::uint8_t kErasedByte = 0xFF;
// What the maker writes into the marker byte of a bad block.
inline constexpr std::uint8_t kBadBlockMark = 0x00;

// The geometry of the flash that chips of these codes make up, as described for NandFlash.
FlashGeometry AddressedGeometry(std::uint8_t chip0Code, std::optional<std::uint8_t> chip1Code);

class NandFlash {
 public:
  // One chip of chip0Code, and a second one of chip1Code when given. A code outside the geometry
  // table still answers with its own code, but the array takes the geometry of the table's first
  // row. The address space is chip 0 alone, or both chips one after the other when they carry
  // the same code; a second chip of another code is fitted but not addressed, as the player's
  // firmware ignores it.
  explicit NandFlash(std::uint8_t chip0Code, std::optional<std::uint8_t> chip1Code = std::nullopt);

  // The device code of chip 0 or 1, or nothing when that chip is not fitted.
  std::optional<std::uint8_t> ChipCode(int chip) const;
  // Geometry of the addressed flash (unitCount and capacityMB doubled for two equal chips).
  const FlashGeometry& Geometry() const { return geometry_; }
  std::uint32_t BlockCount() const { return static_cast<std::uint32_t>(blocks_.size()); }
  std::uint32_t SectorCount() const { return BlockCount() << geometry_.blockShift; }
  std::uint32_t SectorsPerBlock() const { return 1u << geometry_.blockShift; }
  std::uint32_t BlockOfSector(std::uint32_t sector) const { return sector >> geometry_.blockShift; }
  std::uint32_t FirstSectorOfBlock(std::uint32_t block) const {
    return block << geometry_.blockShift;
  }
  std::size_t RawBlockBytes() const { return std::size_t{SectorsPerBlock()} * kRawSectorBytes; }

  // Copy out the 512 data bytes or the 16 spare bytes of a sector. False (and nothing copied)
  // when the sector lies past the end of the flash.
  bool ReadSector(std::uint32_t sector, std::span<std::uint8_t, 512> data) const;
  bool ReadSpare(std::uint32_t sector, std::span<std::uint8_t, 16> spare) const;

  // Programs the data bytes of a sector. Programming only clears bits: the stored bytes become
  // the AND of the old and the new, as on a real chip. False past the end of the flash.
  bool ProgramSector(std::uint32_t sector, std::span<const std::uint8_t, 512> data);

  // Sets the data and spare bytes of a block to 0xFF and frees its storage. A block marked bad is
  // left as it is and the call returns false, as it does past the end of the flash.
  bool EraseBlock(std::uint32_t block);

  // A block is bad when the marker byte of its first or second sector is not 0xFF.
  bool IsBlockBad(std::uint32_t block) const;
  // Programs 0x00 into the marker byte of the block's first two sectors.
  void MarkBlockBad(std::uint32_t block);

  // Raw access for the flash file: the block's sectors in order, 528 bytes each, or null while
  // the block is erased. StoreRawBlock replaces the block's contents (RawBlockBytes() bytes).
  const std::uint8_t* RawBlock(std::uint32_t block) const;
  void StoreRawBlock(std::uint32_t block, std::span<const std::uint8_t> raw);

  // How many blocks hold storage, to show that erased blocks cost nothing.
  std::size_t AllocatedBlockCount() const;

 private:
  std::uint8_t* WritableBlock(std::uint32_t block);

  std::uint8_t chipCodes_[2] = {0, 0};
  int chipCount_ = 1;
  FlashGeometry geometry_{};
  std::vector<std::unique_ptr<std::uint8_t[]>> blocks_;  // null: erased
};

}  // namespace kma::sim
