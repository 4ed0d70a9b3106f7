#pragma once
// A simulated player behind the same pass-through interface as a real one: a NAND array, the
// player's firmware, the faults asked for, and optionally a flash file that keeps it between
// runs. Open one with a device string ("sim:chip=0xF1,bad=7"); simulator/README.md lists the
// options. One caller at a time.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_store.h"
#include "platform/scsi_device.h"
#include "simulator/nand_flash.h"
#include "simulator/player_firmware.h"
#include "simulator/request_pacer.h"
#include "simulator/simulator_options.h"

namespace kma::sim {

class SimulatedPlayer : public platform::ScsiDevice {
 public:
  // A player with the given flash as it is; OpenSimulatedPlayer makes new players, loads flash
  // files and holds their locks. A player made here saves to options.flashFile as it is.
  SimulatedPlayer(const SimulatorOptions& options, NandFlash flash);
  SimulatedPlayer(const SimulatedPlayer&) = delete;
  SimulatedPlayer& operator=(const SimulatedPlayer&) = delete;
  ~SimulatedPlayer() override;

  // 1 when the request completed (the player may still have reported an error status), 0 when
  // it did not: after Close, after the fail-after count, or when the firmware failed it.
  int Send(const platform::ScsiRequest& request) override;

  // Saves the flash file, if one is configured, the player is not read-only and a request
  // changed its flash (a new player always), lets go of the file's lock, and refuses every later
  // request. A failed save is kept in SaveError(). Calling
  // it again does nothing. The destructor closes.
  void Close() override;

  std::string LastDiagnostics() const override { return diagnostics_; }
  // Whether the last request completed with an error status rather than GOOD (its data moved
  // whole): what a USB side answers as CHECK CONDITION with sense.
  bool LastAnswerWasCheckCondition() const { return checkConditionAnswer_; }
  std::string CloseError() const override { return saveError_; }

  // Requests received while open, failed ones included.
  std::uint64_t RequestCount() const { return requestCount_; }
  bool IsClosed() const { return closed_; }
  const std::string& SaveError() const { return saveError_; }

  NandFlash& Flash() { return flash_; }
  const NandFlash& Flash() const { return flash_; }
  PlayerFirmware& Firmware() { return firmware_; }
  std::uint16_t LastTag() const { return firmware_.LastTag(); }
  const SimulatorOptions& Options() const { return options_; }

 private:
  friend std::shared_ptr<SimulatedPlayer> OpenSimulatedPlayer(const SimulatorOptions&, std::string&,
                                                              bool&);

  SimulatorOptions options_;
  std::string savePath_;  // the flash file, links followed; empty: nothing to save
  std::unique_ptr<platform::FileLock> fileLock_;
  NandFlash flash_;
  PlayerFirmware firmware_;
  RequestPacer pacer_;
  std::uint64_t requestCount_ = 0;
  bool closed_ = false;
  bool changed_ = false;  // a write, erase or format completed since the open
  std::string diagnostics_;
  bool checkConditionAnswer_ = false;
  std::string saveError_;
};

// Makes the player that options describe: chips, factory bad blocks, faults. When a flash file
// is named and exists, the flash is loaded from it (factory bad marks are applied on top);
// otherwise the new player is as its own format leaves it. A flash file is held by one program
// at a time, from the open to the save, by a lock on the file itself (never a file beside it):
// while another program holds it the open fails at once with a message that says so. A look
// (options.readOnly) shares the file with other looks, and makes none when it is missing. An
// empty file is a player never saved. A link as the flash file stays a link: its target is read and
// saved. Null with a message on failure.
std::shared_ptr<SimulatedPlayer> OpenSimulatedPlayer(const SimulatorOptions& options,
                                                     std::string& error);

// The same, telling a flash file another program holds (inUse true) from any other failure.
std::shared_ptr<SimulatedPlayer> OpenSimulatedPlayer(const SimulatorOptions& options,
                                                     std::string& error, bool& inUse);

// The same from a device string ("sim", "sim:chip=0x73,..."), parsed by ParseSimulatorOptions.
std::shared_ptr<SimulatedPlayer> OpenSimulatedPlayer(const std::string& deviceString,
                                                     std::string& error);

}  // namespace kma::sim
