#pragma once
// The simulated player's firmware: carries out the seven vendor commands on its NAND array,
// with the flash faults of its FaultPlan. Like the player, it refuses to erase or program a bad
// block, and a program or erase that fails turns the block into a grown bad block.

#include <cstdint>
#include <optional>
#include <string>

#include "downloader/device/vendor_commands.h"
#include "platform/scsi_device.h"
#include "simulator/fault_plan.h"
#include "simulator/nand_flash.h"
#include "simulator/system_area_layout.h"

namespace kma::sim {

// Byte 1 of every ReadId answer: the maker code of the chips the player is built with.
inline constexpr std::uint8_t kMakerCode = 0xEC;
// ReadId of a chip that is not fitted reads an undriven bus.
inline constexpr std::uint8_t kNoChipCode = 0xFF;

class PlayerFirmware {
 public:
  // flash must outlive the firmware. The format writes the system area of `layout`.
  PlayerFirmware(NandFlash& flash, FaultPlan faults,
                 LayoutVariant layout = LayoutVariant::Standard);

  // Carries out one request. Returns 1 when it completed, also when the player answered with an
  // error status (a refused or failed erase or program, a command it does not know), and 0 when
  // it did not: an address past the end of the flash, an injected read error, or a data phase
  // that does not go the command's way. Read commands copy at most request.length bytes into the
  // buffer; a request that does not complete leaves the buffer untouched.
  int Execute(const platform::ScsiRequest& request);

  // Erases every good block and writes a fresh system area. False when the flash has too few
  // good blocks for one; the flash is then left erased.
  bool Format();

  // The tag of the last SetBlockTag (0 before any).
  std::uint16_t LastTag() const { return lastTag_; }
  // The layout the last successful format wrote, if any.
  const std::optional<SystemAreaLayout>& LastLayout() const { return lastLayout_; }
  // One line on what the last request did, for diagnostics.
  const std::string& LastDiagnostics() const { return diagnostics_; }
  // Whether the last request completed with an error status (CHECK CONDITION) rather than GOOD:
  // a refused erase or program, or a request the fault plan answers so. Its data moved whole.
  bool LastAnswerWasCheckCondition() const { return checkCondition_; }

 private:
  // Execute without the fault plan's status answers.
  int Carry(const platform::ScsiRequest& request);
  bool AnsweredWithCheckCondition(VendorOp op, std::uint32_t argument) const;
  int ReadId(const platform::ScsiRequest& request, std::uint32_t chip);
  int ReadSector(const platform::ScsiRequest& request, std::uint32_t sector);
  int ReadSpare(const platform::ScsiRequest& request, std::uint32_t sector);
  int WriteSector(const platform::ScsiRequest& request, std::uint32_t sector);
  int EraseBlock(std::uint32_t sector);

  // Program and erase as the firmware does them: refused on bad blocks, failing (and marking the
  // block bad) where the fault plan says so. True when the flash was changed as asked.
  bool Program(std::uint32_t sector, std::span<const std::uint8_t, 512> data);
  bool Erase(std::uint32_t block);

  NandFlash& flash_;
  FaultPlan faults_;
  LayoutVariant layout_;
  std::uint16_t lastTag_ = 0;
  std::optional<SystemAreaLayout> lastLayout_;
  std::string diagnostics_;
  bool checkCondition_ = false;
};

}  // namespace kma::sim
