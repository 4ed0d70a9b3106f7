#include "simulator/simulated_player.h"

#include <chrono>

#include "downloader/device/vendor_commands.h"
#include "platform/hex_text.h"
#include "platform/output_files.h"
#include "simulator/flash_file.h"
#include "simulator/system_area_layout.h"

namespace kma::sim {

SimulatedPlayer::SimulatedPlayer(const SimulatorOptions& options, NandFlash flash)
    : options_(options),
      flash_(std::move(flash)),
      firmware_(flash_, options.faults, options.layout),
      pacer_(options.faults.latencyMicroseconds) {
  if (!options.readOnly) savePath_ = options.flashFile;
}

SimulatedPlayer::~SimulatedPlayer() {
  Close();
}

int SimulatedPlayer::Send(const platform::ScsiRequest& request) {
  if (closed_) {
    diagnostics_ = "closed";
    return 0;
  }
  const auto arrival = std::chrono::steady_clock::now();
  ++requestCount_;
  checkConditionAnswer_ = false;
  int result = 0;
  const auto& failAfter = options_.faults.failAfterRequests;
  if (failAfter && requestCount_ > *failAfter) {
    diagnostics_ = "no answer: the player is gone (fail-after=" + std::to_string(*failAfter) + ")";
  } else {
    result = firmware_.Execute(request);
    if (result == 1) {
      const auto op = DecodeVendorOp(request.cdb);
      changed_ = changed_ || (op && (*op == VendorOp::WriteSector || *op == VendorOp::EraseBlock ||
                                     *op == VendorOp::FormatFlash));
    }
    diagnostics_ = firmware_.LastDiagnostics();
    checkConditionAnswer_ = result == 1 && firmware_.LastAnswerWasCheckCondition();
  }
  pacer_.Wait(arrival);
  return result;
}

void SimulatedPlayer::Close() {
  if (closed_) return;
  closed_ = true;
  // A player that was only looked at (identified, then left alone) keeps its file as it was.
  if (!savePath_.empty() && changed_) {
    SaveFlashFile(savePath_, flash_, saveError_, std::move(fileLock_));
  }
  fileLock_.reset();
}

namespace {

std::string HexByte(std::uint8_t value) {
  return platform::HexByteText(value);
}

}  // namespace

std::shared_ptr<SimulatedPlayer> OpenSimulatedPlayer(const SimulatorOptions& options,
                                                     std::string& error) {
  bool inUse = false;
  return OpenSimulatedPlayer(options, error, inUse);
}

std::shared_ptr<SimulatedPlayer> OpenSimulatedPlayer(const SimulatorOptions& options,
                                                     std::string& error, bool& inUse) {
  inUse = false;
  if (!ValidateSimulatorOptions(options, error)) return nullptr;
  std::string path;
  std::unique_ptr<platform::FileLock> lock;
  if (!options.flashFile.empty()) {
    if (options.readOnly) {
      path = ResolveFlashFilePath(options.flashFile, error);
      if (path.empty()) return nullptr;
    } else {
      // A file that is saved is an output: a plain file of the user's or nothing yet, its links
      // followed only where that is safe; a device or a FIFO is refused before it is opened.
      platform::OutputPlace place;
      if (!platform::FindOutputPlace(options.flashFile, place, error)) {
        error = "flash file: " + error;
        return nullptr;
      }
      // A link is followed to a file, never to a name where a file would be made.
      if (ResolveFlashFilePath(options.flashFile, error).empty()) return nullptr;
      path = place.path;
    }
    std::string reason;
    const auto mode =
        options.readOnly ? platform::FileLockMode::Read : platform::FileLockMode::Write;
    switch (platform::LockFileItself(path, mode, lock, reason)) {
      case platform::FileLockClaim::Acquired:
      case platform::FileLockClaim::Missing:  // a look at a player never saved: a new one
        break;
      case platform::FileLockClaim::Busy:
        inUse = true;
        error = "flash file " + options.flashFile + " is in use by another program";
        return nullptr;
      case platform::FileLockClaim::Failed:
        // A look goes on unlocked, and the load says what is wrong with the file; a writer
        // must hold the file.
        if (!options.readOnly) {
          error = "flash file " + options.flashFile + ": " + reason;
          return nullptr;
        }
        break;
    }
    // What a run killed while saving left beside the file; nobody else is saving now.
    if (lock && !options.readOnly) RemoveLeftoverSave(path);
  }
  NandFlash flash(options.chipCode, options.secondChipCode);
  // An empty file is a player never saved: the file a writer's lock made, or one left by a
  // program that ended before its save.
  const bool load = !path.empty() && !FlashFileIsEmpty(path);
  if (load && !LoadFlashFile(path, flash, error)) return nullptr;
  // A file of the same size may hold another chip's flash: its boot sector tells.
  if (load) {
    const auto recorded = RecordedChipCode(flash);
    if (recorded && *recorded != options.chipCode) {
      error = "flash file " + options.flashFile + " holds the flash of a player with chip " +
              HexByte(*recorded) + ", not " + HexByte(options.chipCode);
      return nullptr;
    }
  }
  // Factory marks belong to the chip, so a loaded flash shows them too.
  for (const std::uint32_t block : options.factoryBadBlocks) flash.MarkBlockBad(block);

  auto player = std::make_shared<SimulatedPlayer>(options, std::move(flash));
  if (!options.readOnly) player->savePath_ = path;
  player->fileLock_ = std::move(lock);
  if (!load) {
    player->Firmware().Format();
    player->changed_ = true;  // a new player: its file is written at the close
  }
  return player;
}

std::shared_ptr<SimulatedPlayer> OpenSimulatedPlayer(const std::string& deviceString,
                                                     std::string& error) {
  SimulatorOptions options;
  if (!ParseSimulatorOptions(deviceString, options, error)) return nullptr;
  return OpenSimulatedPlayer(options, error);
}

}  // namespace kma::sim
