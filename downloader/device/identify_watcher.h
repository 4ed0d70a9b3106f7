#pragma once
// Watches identification go by on its way to the device: the chip codes the player answered and
// the first sector read (the kernel block's first sector). Adds no request of its own.

#include <optional>
#include <string>
#include <vector>

#include "downloader/device/vendor_commands.h"
#include "platform/hex_text.h"
#include "platform/scsi_device.h"

namespace kma {

class IdentifyWatcher : public platform::ScsiDevice {
 public:
  explicit IdentifyWatcher(platform::DeviceHandle inner) : inner_(std::move(inner)) {}

  int Send(const platform::ScsiRequest& request) override {
    const int result = inner_->Send(request);
    const auto op = DecodeVendorOp(request.cdb);
    if (op == VendorOp::ReadId && result == 1 && request.buffer && chipCodes.size() < 2) {
      chipCodes.push_back(request.buffer[0]);
    } else if (op == VendorOp::ReadSector && !firstSectorRead) {
      firstSectorRead = DecodeVendorArgument(request.cdb);
    }
    return result;
  }
  void Close() override { inner_->Close(); }
  std::string LastDiagnostics() const override { return inner_->LastDiagnostics(); }
  std::string CloseError() const override { return inner_->CloseError(); }

  std::uint8_t DeviceCode() const { return chipCodes.empty() ? 0 : chipCodes[0]; }

  std::vector<std::uint8_t> chipCodes;
  std::optional<std::uint32_t> firstSectorRead;

 private:
  platform::DeviceHandle inner_;
};

// "0x73"
inline std::string HexCode(std::uint8_t code) {
  return platform::HexByteText(code);
}

}  // namespace kma
