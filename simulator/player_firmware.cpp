/*
 * Turns a SCSI request into work on the NAND array and keeps two results apart: the return value
 * says whether the request completed, checkCondition_ whether it completed with an error status.
 * Execute has Carry decode and dispatch the command, then lays the fault plan's status answers
 * over what came back. Program and Erase are the way to the array for host writes, host erases and
 * Format alike, so bad blocks and planned failures act the same on all three. A failure there
 * marks the block bad in the flash itself, which later requests and the format's planning then
 * see.
 */
#include "simulator/player_firmware.h"

#include <algorithm>
#include <cstring>

#include "downloader/device/vendor_commands.h"
#include "platform/hex_text.h"

namespace kma::sim {

namespace {

// Whether the request's data phase goes the way the command moves its data. Commands without
// data ignore the buffer.
bool DataPhaseFits(const VendorCommandInfo& info, const platform::ScsiRequest& request) {
  if (info.dataLength == 0) return true;
  if (request.direction != info.direction) return false;
  // A null buffer passes only with length 0. The length is not compared with the command's own:
  // CopyToHost cuts long reads, and WriteSector refuses short transfers itself.
  return request.length == 0 || request.buffer != nullptr;
}

// Hands a read's data to the host: no more than the host asked for.
void CopyToHost(const platform::ScsiRequest& request, const std::uint8_t* data,
                std::uint32_t size) {
  // A 16-byte spare read with length 4 delivers 4 bytes; with length 64 it delivers 16 and leaves
  // the other 48 bytes of the buffer as they were.
  std::memcpy(request.buffer, data, std::min(size, request.length));
}

std::string Hex(std::uint8_t value) {
  return platform::HexByteText(value);
}

}  // namespace

PlayerFirmware::PlayerFirmware(NandFlash& flash, FaultPlan faults, LayoutVariant layout)
    : flash_(flash), faults_(std::move(faults)), layout_(layout) {}

int PlayerFirmware::Execute(const platform::ScsiRequest& request) {
  // Cleared first because Carry sets the flag only for writes and erases; otherwise a refused
  // write would still show on the next read.
  checkCondition_ = false;
  const int result = Carry(request);
  // Runs after Carry, so the work is done and the data moved before the status is chosen. A
  // request that did not complete gets no status, and a refusal already flagged needs no second
  // look.
  if (result == 1 && !checkCondition_) {
    const auto op = DecodeVendorOp(request.cdb);
    checkCondition_ = op && AnsweredWithCheckCondition(*op, DecodeVendorArgument(request.cdb));
  }
  // Appending is fine here: Carry has just assigned a fresh text, so the suffix does not pile up.
  if (checkCondition_) diagnostics_ += " (answered CHECK CONDITION)";
  return result;
}

bool PlayerFirmware::AnsweredWithCheckCondition(VendorOp op, std::uint32_t argument) const {
  const std::uint16_t answers = faults_.checkConditionAnswers;
  switch (op) {
    case VendorOp::ReadId:
      return answers & kAnswerReadId;
    case VendorOp::ReadSector:
      return answers & kAnswerReadSector;
    case VendorOp::ReadSpare:
      // The argument is a sector address, already known to lie inside the flash because the read
      // completed. With only kAnswerBadBlockSpare set, spare reads of good blocks still answer
      // GOOD.
      return (answers & kAnswerReadSpare) || ((answers & kAnswerBadBlockSpare) &&
                                              flash_.IsBlockBad(flash_.BlockOfSector(argument)));
    case VendorOp::WriteSector:
      return answers & kAnswerWriteSector;
    case VendorOp::EraseBlock:
      return answers & kAnswerEraseBlock;
    case VendorOp::SetBlockTag:
      return answers & kAnswerSetBlockTag;
    case VendorOp::FormatFlash:
      return answers & kAnswerFormat;
  }
  return false;
}

int PlayerFirmware::Carry(const platform::ScsiRequest& request) {
  const auto op = DecodeVendorOp(request.cdb);
  if (!op) {
    diagnostics_ = "check condition: not a vendor command (" + Hex(request.cdb[0]) + " " +
                   Hex(request.cdb[1]) + ")";
    return 1;
  }
  const VendorCommandInfo& info = CommandInfo(*op);
  if (!DataPhaseFits(info, request)) {
    diagnostics_ = std::string(info.name) + ": data phase '" +
                   platform::DirectionName(request.direction) + "' does not fit the command";
    return 0;
  }
  const std::uint32_t argument = DecodeVendorArgument(request.cdb);
  switch (*op) {
    case VendorOp::ReadId:
      return ReadId(request, argument);
    case VendorOp::ReadSector:
      return ReadSector(request, argument);
    case VendorOp::ReadSpare:
      return ReadSpare(request, argument);
    case VendorOp::WriteSector:
      return WriteSector(request, argument);
    case VendorOp::EraseBlock:
      return EraseBlock(argument);
    case VendorOp::SetBlockTag:
      // Only the low 16 bits are kept, while the text shows the whole argument: 0x12345 is stored
      // as 0x2345 and printed as 74565.
      lastTag_ = static_cast<std::uint16_t>(argument);
      diagnostics_ = "SetBlockTag " + std::to_string(argument) + ": done";
      return 1;
    case VendorOp::FormatFlash:
      diagnostics_ = Format() ? "FormatFlash: done" : "FormatFlash: no room for a system area";
      return 1;
  }
  return 1;
}

int PlayerFirmware::ReadId(const platform::ScsiRequest& request, std::uint32_t chip) {
  // Chip numbers above 1 are folded to 2 before the cast, so a huge argument cannot turn into a
  // negative index. No such chip is fitted, so the answer is 0xFF followed by the maker code.
  const std::uint8_t answer[2] = {
      flash_.ChipCode(chip > 1 ? 2 : static_cast<int>(chip)).value_or(kNoChipCode), kMakerCode};
  CopyToHost(request, answer, sizeof answer);
  diagnostics_ = "ReadId " + std::to_string(chip) + ": " + Hex(answer[0]);
  return 1;
}

int PlayerFirmware::ReadSector(const platform::ScsiRequest& request, std::uint32_t sector) {
  std::array<std::uint8_t, kSectorBytes> data;
  if (!flash_.ReadSector(sector, data)) {
    diagnostics_ = "ReadSector " + std::to_string(sector) + ": past the end of the flash";
    return 0;
  }
  if (Lists(faults_.readErrorSectors, sector)) {
    diagnostics_ = "ReadSector " + std::to_string(sector) + ": read error";
    return 0;
  }
  // Inverts the bit in the local copy only: a stored 0xFF reaches the host as 0xFE on each read,
  // and the flash keeps 0xFF.
  if (Lists(faults_.flipSectors, sector)) data[0] ^= 0x01;
  CopyToHost(request, data.data(), kSectorBytes);
  diagnostics_ = "ReadSector " + std::to_string(sector) + ": done";
  return 1;
}

int PlayerFirmware::ReadSpare(const platform::ScsiRequest& request, std::uint32_t sector) {
  std::array<std::uint8_t, kSpareBytes> spare;
  if (!flash_.ReadSpare(sector, spare)) {
    diagnostics_ = "ReadSpare " + std::to_string(sector) + ": past the end of the flash";
    return 0;
  }
  if (Lists(faults_.spareErrorSectors, sector)) {
    diagnostics_ = "ReadSpare " + std::to_string(sector) + ": read error";
    return 0;
  }
  CopyToHost(request, spare.data(), kSpareBytes);
  diagnostics_ = "ReadSpare " + std::to_string(sector) + ": done";
  return 1;
}

int PlayerFirmware::WriteSector(const platform::ScsiRequest& request, std::uint32_t sector) {
  // Checked before Program, whose false is reported below as a bad block on a completed request;
  // an address past the end must not complete.
  if (sector >= flash_.SectorCount()) {
    diagnostics_ = "WriteSector " + std::to_string(sector) + ": past the end of the flash";
    return 0;
  }
  // This also guards the 512-byte span built over the buffer below. Of a longer transfer, only the
  // first 512 bytes are used.
  if (request.length < kSectorBytes) {
    // A sector is programmed whole; a short transfer never reaches the chip.
    diagnostics_ = "WriteSector " + std::to_string(sector) + ": only " +
                   std::to_string(request.length) + " bytes sent";
    return 0;
  }
  const bool stored =
      Program(sector, std::span<const std::uint8_t, kSectorBytes>(request.buffer, kSectorBytes));
  diagnostics_ = "WriteSector " + std::to_string(sector) +
                 (stored ? ": done" : ": error status, block is bad, nothing stored");
  checkCondition_ = !stored;
  return 1;
}

// Takes a sector address, unlike Erase, which takes a block number. With 32 sectors a block,
// address 70 erases block 2, sectors 64 to 95.
int PlayerFirmware::EraseBlock(std::uint32_t sector) {
  if (sector >= flash_.SectorCount()) {
    diagnostics_ = "EraseBlock " + std::to_string(sector) + ": past the end of the flash";
    return 0;
  }
  // The chip erases whole blocks: the low bits of the address do not matter.
  const bool erased = Erase(flash_.BlockOfSector(sector));
  diagnostics_ = "EraseBlock " + std::to_string(sector) +
                 (erased ? ": done" : ": error status, block is bad, not erased");
  checkCondition_ = !erased;
  return 1;
}

bool PlayerFirmware::Format() {
  // Forgotten up front, so that a format that fails does not leave the previous layout on show.
  lastLayout_.reset();
  for (std::uint32_t block = 0; block < flash_.BlockCount(); ++block) {
    // The result can be ignored: a block whose erase fails is marked bad, and the planning below
    // works from that state.
    if (!flash_.IsBlockBad(block)) Erase(block);
  }
  // A block that fails while the system area is written turns bad; the layout is planned again
  // around it. Each round marks one more block bad, so the rounds are bounded by the ceiling.
  for (std::uint32_t round = 0; round <= kSystemAreaCeilingBlock; ++round) {
    const auto layout = PlanSystemArea(flash_, layout_);
    if (!layout) return false;
    if (!Program(flash_.FirstSectorOfBlock(layout->bootBlock), BuildBootSector(flash_))) continue;
    const auto kernel = BuildKernelSectors(*layout, flash_, faults_.damagedKernelChecksum);
    const std::uint32_t kernelSector = flash_.FirstSectorOfBlock(layout->kernelBlock);
    bool written = true;
    // Stops at the first sector that fails, as its block is now bad and a new plan is needed. The
    // layout is recorded only after the boot sector and all kernel sectors are stored.
    for (std::uint32_t i = 0; i < kernel.size() && written; ++i) {
      written = Program(kernelSector + i, kernel[i]);
    }
    if (!written) continue;
    lastLayout_ = layout;
    return true;
  }
  return false;
}

bool PlayerFirmware::Program(std::uint32_t sector, std::span<const std::uint8_t, 512> data) {
  const std::uint32_t block = flash_.BlockOfSector(sector);
  if (flash_.IsBlockBad(block)) return false;
  if (Lists(faults_.badProgramBlocks, block)) {
    // The mark makes the failure last: further programs and erases of this block are refused by
    // the check above, and Format's next plan can avoid it.
    flash_.MarkBlockBad(block);
    return false;
  }
  return flash_.ProgramSector(sector, data);
}

// A block listed in badEraseBlocks fails its first erase and is marked; the next attempt stops at
// the bad-block check. Both return false, and nothing here makes a bad block good again.
bool PlayerFirmware::Erase(std::uint32_t block) {
  if (flash_.IsBlockBad(block)) return false;
  if (Lists(faults_.badEraseBlocks, block)) {
    flash_.MarkBlockBad(block);
    return false;
  }
  return flash_.EraseBlock(block);
}

}  // namespace kma::sim
