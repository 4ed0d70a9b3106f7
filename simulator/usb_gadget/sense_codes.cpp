#include "simulator/usb_gadget/sense_codes.h"

#include "downloader/device/vendor_commands.h"

namespace kma::usb {

// Why MEDIUM ERROR and never HARDWARE ERROR: Linux's usb-storage marks its disks so that the
// SCSI layer re-queues a command answered with HARDWARE ERROR until the command's time-out is
// used up (10 s, 100 s for a format), pass-through requests included, so one failure would be
// sent again and again and a one-off fault hidden. A MEDIUM ERROR (or an ILLEGAL REQUEST) of a
// pass-through request goes back to the caller at once, and it is what a disk says when reading
// or writing its medium failed. The additional sense code tells which kind of work failed.
Sense SenseForFailedVendorRequest(const std::array<std::uint8_t, 10>& cdb) {
  const auto op = DecodeVendorOp(cdb);
  if (!op) return kInvalidFieldInCdb;  // the sub-command byte names no command
  switch (*op) {
    case VendorOp::ReadId:  // the chip's identification is read from the chip like its data
    case VendorOp::ReadSector:
    case VendorOp::ReadSpare:
      return kUnrecoveredReadError;
    case VendorOp::WriteSector:
    // The tag is written with the sectors programmed after it: a write-side failure.
    case VendorOp::SetBlockTag:
      return kWriteError;
    case VendorOp::EraseBlock:
      return kEraseFailure;
    case VendorOp::FormatFlash:
      return kFormatCommandFailed;
  }
  return kInvalidFieldInCdb;
}

}  // namespace kma::usb
