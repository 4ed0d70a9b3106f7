#include "devices/open_device.h"

#include <memory>

#include "platform/disk_lock.h"
#include "platform/native_device.h"
#include "simulator/simulated_player.h"
#include "simulator/simulator_options.h"

namespace kma::devices {
namespace {

using platform::ClaimResult;
using platform::DiskClaim;
using platform::ScsiDevice;
using platform::ScsiRequest;

// The device together with its claim, which it gives up when it is closed.
class ClaimedDevice final : public ScsiDevice {
 public:
  ClaimedDevice(DeviceHandle inner, std::unique_ptr<DiskClaim> claim)
      : inner_(std::move(inner)), claim_(std::move(claim)) {}

  int Send(const ScsiRequest& request) override { return inner_->Send(request); }
  void Close() override {
    // The device first: the next program may have the disk once this one is done with it.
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

DeviceHandle OpenParsedDevice(const DeviceName& name, DeviceAccess access, std::string& error,
                              bool& inUse) {
  inUse = false;
  // A simulated player is held by its flash file, which the player locks itself.
  if (name.kind == platform::DeviceNameKind::Simulated) {
    sim::SimulatorOptions options;
    if (!sim::ParseSimulatorOptions(name.text, options, error)) return nullptr;
    options.readOnly = access == DeviceAccess::ReadOnly;
    return sim::OpenSimulatedPlayer(options, error, inUse);
  }
  std::unique_ptr<DiskClaim> claim;
  ClaimResult claimed = platform::ClaimDisk(name, claim, error);
  inUse = claimed == ClaimResult::InUse;
  // A look that changes nothing goes on without a claim that cannot be made; a writer does not.
  if (claimed == ClaimResult::Failed && access == DeviceAccess::ReadOnly) {
    claimed = ClaimResult::Claimed;
    error.clear();
  }
  if (claimed != ClaimResult::Claimed) return nullptr;
  DeviceHandle device = platform::OpenNativeDevice(name, error);
  if (!device || !claim) return device;
  return std::make_shared<ClaimedDevice>(std::move(device), std::move(claim));
}

namespace {

DeviceHandle OpenClaimed(DeviceAccess access, const std::string& text, std::string& error,
                         bool& inUse) {
  inUse = false;
  const auto name = platform::ParseDeviceName(text, error);
  return name ? OpenParsedDevice(*name, access, error, inUse) : nullptr;
}

}  // namespace

std::optional<DeviceName> CheckDeviceName(const std::string& name, std::string& error) {
  auto parsed = platform::ParseDeviceName(name, error);
  if (!parsed || parsed->kind != platform::DeviceNameKind::Simulated) return parsed;
  sim::SimulatorOptions options;
  if (!sim::ParseSimulatorOptions(parsed->text, options, error)) return std::nullopt;
  return parsed;
}

DeviceHandle OpenDevice(const std::string& name, std::string& error) {
  bool inUse = false;
  return OpenClaimed(DeviceAccess::ReadWrite, name, error, inUse);
}

DeviceHandle OpenDeviceFor(DeviceAccess access, const std::string& name, std::string& error) {
  bool inUse = false;
  return OpenClaimed(access, name, error, inUse);
}

DeviceHandle OpenDeviceOrTellInUse(const std::string& name, std::string& error, bool& inUse) {
  return OpenClaimed(DeviceAccess::ReadWrite, name, error, inUse);
}

}  // namespace kma::devices
