#pragma once
// The SCSI commands a removable USB disk answers, over a small RAM disk, and the player's vendor
// requests handed on to whoever stands behind the disk (the simulated player). Pure: bytes in,
// bytes and a status out; the USB side moves them.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/scsi_device.h"

namespace kma::usb {

// Fixed-format sense data: key, additional sense code and its qualifier.
struct Sense {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
};

inline constexpr Sense kNoSense{};
inline constexpr Sense kInvalidOpcode{0x05, 0x20, 0x00};
inline constexpr Sense kLbaOutOfRange{0x05, 0x21, 0x00};
inline constexpr Sense kInvalidFieldInCdb{0x05, 0x24, 0x00};
// A vendor request the player did not complete: an internal target failure.
inline constexpr Sense kVendorRequestFailed{0x04, 0x44, 0x00};

inline constexpr std::uint32_t kDiskSectorBytes = 512;
inline constexpr std::uint8_t kVendorOpcode = 0xC2;

struct CommandResult {
  bool passed = true;
  std::vector<std::uint8_t> dataIn;  // what goes to the host, never more than it asked for
};

// Sends one vendor request on: the 10-byte CDB, its direction, the buffer and its length (the
// host's transfer length). Returns whether the request completed.
using VendorHandler = std::function<bool(const platform::ScsiRequest& request)>;

struct DiskIdentity {
  std::string vendor;    // 8 characters at most
  std::string product;   // 16
  std::string revision;  // 4
};

class StorageCommands {
 public:
  StorageCommands(std::uint32_t sectors, DiskIdentity identity, VendorHandler vendor);

  // Runs one command. `transferLength` and `dataIn` are the host's from the command wrapper;
  // `dataOut` holds what the host sent for a data-out command. A failed command leaves its
  // sense for the next REQUEST SENSE.
  CommandResult Execute(std::span<const std::uint8_t> cdb, std::uint32_t transferLength,
                        bool dataIn, std::span<const std::uint8_t> dataOut);

  const Sense& PendingSense() const { return sense_; }
  std::uint32_t Sectors() const { return sectors_; }

 private:
  CommandResult Fail(const Sense& sense);
  CommandResult Inquiry(std::span<const std::uint8_t> cdb);
  CommandResult RequestSense(std::span<const std::uint8_t> cdb);
  CommandResult ModeSense(std::span<const std::uint8_t> cdb, bool tenByte);
  CommandResult ReadCapacity();
  CommandResult ReadWrite(std::span<const std::uint8_t> cdb, bool write,
                          std::span<const std::uint8_t> dataOut);
  CommandResult Vendor(std::span<const std::uint8_t> cdb, std::uint32_t transferLength, bool dataIn,
                       std::span<const std::uint8_t> dataOut);

  std::uint32_t sectors_;
  DiskIdentity identity_;
  VendorHandler vendor_;
  std::vector<std::uint8_t> disk_;
  Sense sense_;
};

}  // namespace kma::usb
