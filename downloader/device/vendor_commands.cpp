/*
 * Encoding and decoding both work from the rows of kVendorCommands. MakeVendorRequest turns a
 * command and its argument into a request, and the two decoders recover them from a CDB, so a
 * layout changed in the table changes both sides together.
 */
#include "downloader/device/vendor_commands.h"

#include "downloader/device/big_endian.h"

namespace kma {

const VendorCommandInfo& CommandInfo(VendorOp op) {
  for (const auto& info : kVendorCommands) {
    if (info.op == op) return info;
  }
  return kVendorCommands[0];  // unreachable: every VendorOp has a row
}

std::optional<VendorOp> DecodeVendorOp(const std::array<std::uint8_t, 10>& cdb) {
  if (cdb[0] != kVendorOperationCode) return std::nullopt;
  // The sub-command values have a gap: C2 04 matches no row and decodes to nothing.
  for (const auto& info : kVendorCommands) {
    if (static_cast<std::uint8_t>(info.op) == cdb[1]) return info.op;
  }
  return std::nullopt;
}

// A CDB that is no vendor command gives 0, just as sector 0 does; only DecodeVendorOp tells them
// apart.
std::uint32_t DecodeVendorArgument(const std::array<std::uint8_t, 10>& cdb) {
  const auto op = DecodeVendorOp(cdb);
  if (!op) return 0;
  switch (CommandInfo(*op).argument) {
    case ArgumentLayout::ChipByte:
      return cdb[2];
    case ArgumentLayout::Sector32:
      return LoadBigEndian(&cdb[2], 4);
    case ArgumentLayout::Tag16:
      return LoadBigEndian(&cdb[2], 2);
    case ArgumentLayout::None:
      break;
  }
  return 0;
}

platform::ScsiRequest MakeVendorRequest(VendorOp op, std::uint32_t argument, std::uint8_t* buffer) {
  const VendorCommandInfo& info = CommandInfo(op);
  platform::ScsiRequest request;
  request.cdb[0] = kVendorOperationCode;
  request.cdb[1] = static_cast<std::uint8_t>(op);
  switch (info.argument) {
    case ArgumentLayout::ChipByte:
      request.cdb[2] = static_cast<std::uint8_t>(argument);
      break;
    case ArgumentLayout::Sector32:
      StoreBigEndian(&request.cdb[2], 4, argument);
      break;
    case ArgumentLayout::Tag16:
      // Argument 0x12345 goes out as 23 45 and decodes as 0x2345.
      StoreBigEndian(&request.cdb[2], 2, argument & 0xFFFF);
      break;
    case ArgumentLayout::None:
      break;
  }
  request.direction = info.direction;
  // A command without data drops the caller's buffer; for the others it must hold dataLength
  // bytes, 512 for a sector.
  request.buffer = info.dataLength == 0 ? nullptr : buffer;
  request.length = info.dataLength;
  request.timeoutSeconds = info.timeoutSeconds;
  request.senseArea = info.senseArea;
  return request;
}

}  // namespace kma
