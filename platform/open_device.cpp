/*
 * Opens a simulated or a real player by name, after claiming it so that two programs do not use it
 * at once. The claim comes first and the open second; a device with a claim is wrapped so that
 * closing it also ends the claim. If the open fails, the local claim ends with the return.
 */
#include "platform/open_device.h"

#include <filesystem>
#include <memory>

#include "platform/disk_lock.h"
#include "platform/native_device.h"
#include "simulator/simulated_player.h"
#include "simulator/simulator_options.h"

namespace kma::platform {
namespace {

// The device together with its claim, which it gives up when it is closed.
class ClaimedDevice final : public ScsiDevice {
 public:
  ClaimedDevice(DeviceHandle inner, std::unique_ptr<DiskClaim> claim)
      : inner_(std::move(inner)), claim_(std::move(claim)) {}

  int Send(const ScsiRequest& request) override { return inner_->Send(request); }
  void Close() override {
    // The device first: a simulated player saves its flash file before the next program may
    // have it.
    inner_->Close();
    claim_.reset();
  }
  std::string LastDiagnostics() const override { return inner_->LastDiagnostics(); }
  std::string CloseError() const override { return inner_->CloseError(); }

 private:
  DeviceHandle inner_;
  std::unique_ptr<DiskClaim> claim_;
};

}  // namespace

// Brings different spellings of a path to one identity: for an existing file, /tmp/a.bin and
// /tmp/./a.bin both give sim-/tmp/a.bin when /tmp is no link. An empty name gives an empty
// identity, for which no claim is made.
std::string SimulatedPlayerIdentity(const std::string& flashFile) {
  if (flashFile.empty()) return {};
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::weakly_canonical(flashFile, ec);
  return "sim-" + (ec ? std::filesystem::absolute(flashFile, ec) : path).generic_string();
}

DeviceHandle OpenDevice(const std::string& name, std::string& error) {
  bool inUse = false;
  return OpenDeviceOrTellInUse(name, error, inUse);
}

DeviceHandle OpenDeviceOrTellInUse(const std::string& name, std::string& error, bool& inUse) {
  inUse = false;
  std::unique_ptr<DiskClaim> claim;
  ClaimResult claimed = ClaimResult::Claimed;
  if (sim::IsSimulatorDeviceString(name)) {
    sim::SimulatorOptions options;
    if (!sim::ParseSimulatorOptions(name, options, error)) return nullptr;
    const std::string identity = SimulatedPlayerIdentity(options.flashFile);
    if (!identity.empty()) {
      claimed = ClaimLockFile(DiskLockFolder(), identity, claim, error);
      // Said as the simulated player says it when its flash file is held.
      if (claimed == ClaimResult::InUse) {
        error = "flash file " + options.flashFile + " is in use by another program";
      }
    }
  } else {
    claimed = ClaimDisk(name, claim, error);
  }
  // Kept apart from the other failures, so that a caller can tell a device in use from one that
  // could not be claimed for another reason.
  inUse = claimed == ClaimResult::InUse;
  if (claimed != ClaimResult::Claimed) return nullptr;

  DeviceHandle device = sim::IsSimulatorDeviceString(name) ? sim::OpenSimulatedPlayer(name, error)
                                                           : OpenNativeDevice(name, error);
  // A simulated player without a flash file has no claim, so it is returned unwrapped.
  if (!device || !claim) return device;
  return std::make_shared<ClaimedDevice>(std::move(device), std::move(claim));
}

}  // namespace kma::platform
