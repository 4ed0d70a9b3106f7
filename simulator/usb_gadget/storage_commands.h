#pragma once
// The SCSI commands a removable USB disk answers, over a small RAM disk, and the player's vendor
// requests handed on to whoever stands behind the disk (the simulated player). Pure: bytes in,
// bytes and a status out; the USB side moves them.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/scsi_device.h"
#include "simulator/usb_gadget/bulk_only.h"
#include "simulator/usb_gadget/sense_codes.h"

namespace kma::usb {

inline constexpr std::uint32_t kDiskSectorBytes = 512;
inline constexpr std::uint8_t kVendorOpcode = 0xC2;

struct CommandResult {
  bool passed = true;
  // What goes to the host, never more than the command's intent. A command that failed may
  // still carry data: a vendor request the player completed with an error status.
  std::vector<std::uint8_t> dataIn;
  // How many of the host's data-out bytes the command took.
  std::uint32_t dataOutUsed = 0;
};

// How the player answered a vendor request handed on to it.
enum class VendorAnswer : std::uint8_t {
  NotCompleted,        // nothing came back: no data, a failed command
  Completed,           // GOOD, with the whole data phase
  CompletedWithError,  // the whole data phase, then CHECK CONDITION
};

// Sends one vendor request on: the 10-byte CDB and the data phase of the command table.
using VendorHandler = std::function<VendorAnswer(const platform::ScsiRequest& request)>;

struct DiskIdentity {
  std::string vendor;    // 8 characters at most
  std::string product;   // 16
  std::string revision;  // 4
  std::string serial;    // the unit serial number, as the USB serial number shows it
};

class StorageCommands {
 public:
  StorageCommands(std::uint32_t sectors, DiskIdentity identity, VendorHandler vendor);

  // What the command means to move in its data phase, read from the CDB alone (and the disk's
  // state): the device's side of the Bulk-Only cases. A command that will be refused moves
  // nothing. Vendor requests move what the command table gives their sub-command, an unknown
  // sub-command nothing.
  DataPhase Intent(std::span<const std::uint8_t> cdb) const;

  // Runs one command. `dataOut` holds what the host sent, at least the command's intent for a
  // data-out command. A failed command leaves its sense for the next REQUEST SENSE.
  CommandResult Execute(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut);

  const Sense& PendingSense() const { return sense_; }
  std::uint32_t Sectors() const { return sectors_; }
  bool MediumPresent() const { return mediumPresent_; }

 private:
  struct Answer {
    Sense refusal;  // kNoSense: the answer below stands
    std::vector<std::uint8_t> data;
  };

  CommandResult Fail(const Sense& sense);
  // The data of an INQUIRY or MODE SENSE, cut to the allocation length, or why it is refused.
  Answer DataOf(std::span<const std::uint8_t> cdb) const;
  Answer InquiryData(std::span<const std::uint8_t> cdb) const;
  Answer ModeSenseData(std::span<const std::uint8_t> cdb, bool tenByte) const;
  // Where READ(10), WRITE(10) or VERIFY(10) works on the disk, or why it is refused.
  Sense CheckRange(std::span<const std::uint8_t> cdb) const;
  CommandResult RequestSense(std::span<const std::uint8_t> cdb);
  CommandResult StartStop(std::span<const std::uint8_t> cdb);
  CommandResult ReadCapacity();
  CommandResult ReadWrite(std::span<const std::uint8_t> cdb, std::uint8_t opcode,
                          std::span<const std::uint8_t> dataOut);
  CommandResult Vendor(std::span<const std::uint8_t> cdb, std::span<const std::uint8_t> dataOut);

  std::uint32_t sectors_;
  DiskIdentity identity_;
  VendorHandler vendor_;
  std::vector<std::uint8_t> disk_;
  Sense sense_;
  bool mediumPresent_ = true;
  bool removalPrevented_ = false;
};

}  // namespace kma::usb
