#pragma once
// The player's vendor command set: operation code 0xC2 and seven sub-commands, described as data.
// The job's command operations, the request trace and the simulated firmware all read this table.

#include <cstdint>
#include <optional>

#include "platform/scsi_device.h"

namespace kma {

inline constexpr std::uint8_t kVendorOperationCode = 0xC2;
inline constexpr std::uint32_t kSectorBytes = 512;
inline constexpr std::uint32_t kSpareBytes = 16;

enum class VendorOp : std::uint8_t {
  ReadId = 0x00,
  ReadSector = 0x01,
  ReadSpare = 0x02,
  WriteSector = 0x03,
  EraseBlock = 0x05,
  SetBlockTag = 0x06,
  FormatFlash = 0x07,
};

// Where a command carries its argument in the CDB.
enum class ArgumentLayout : std::uint8_t {
  None,      // bytes 2-9 zero
  ChipByte,  // byte 2
  Sector32,  // bytes 2-5, big-endian
  Tag16,     // bytes 2-3, big-endian (the low 16 bits of the argument)
};

struct VendorCommandInfo {
  VendorOp op;
  const char* name;
  ArgumentLayout argument;
  platform::DataDirection direction;
  std::uint32_t dataLength;
  std::uint32_t timeoutSeconds;
  bool senseArea;
};

inline constexpr std::uint32_t kCommandTimeoutSeconds = 10;
// Formatting erases the whole flash inside one request.
inline constexpr std::uint32_t kFormatTimeoutSeconds = 100;

inline constexpr VendorCommandInfo kVendorCommands[] = {
    {VendorOp::ReadId, "ReadId", ArgumentLayout::ChipByte, platform::DataDirection::In, 2,
     kCommandTimeoutSeconds, true},
    {VendorOp::ReadSector, "ReadSector", ArgumentLayout::Sector32, platform::DataDirection::In,
     kSectorBytes, kCommandTimeoutSeconds, true},
    {VendorOp::ReadSpare, "ReadSpare", ArgumentLayout::Sector32, platform::DataDirection::In,
     kSpareBytes, kCommandTimeoutSeconds, true},
    {VendorOp::WriteSector, "WriteSector", ArgumentLayout::Sector32, platform::DataDirection::Out,
     kSectorBytes, kCommandTimeoutSeconds, true},
    {VendorOp::EraseBlock, "EraseBlock", ArgumentLayout::Sector32, platform::DataDirection::None, 0,
     kCommandTimeoutSeconds, false},
    {VendorOp::SetBlockTag, "SetBlockTag", ArgumentLayout::Tag16, platform::DataDirection::None, 0,
     kCommandTimeoutSeconds, true},
    {VendorOp::FormatFlash, "FormatFlash", ArgumentLayout::None, platform::DataDirection::None, 0,
     kFormatTimeoutSeconds, false},
};

const VendorCommandInfo& CommandInfo(VendorOp op);

// The command that a CDB carries, or nothing when it is not one of the seven.
std::optional<VendorOp> DecodeVendorOp(const std::array<std::uint8_t, 10>& cdb);

// The argument a CDB carries, read by the command's layout (0 for commands without one).
std::uint32_t DecodeVendorArgument(const std::array<std::uint8_t, 10>& cdb);

// One complete request for a command: CDB, direction, length and time-out from the table.
platform::ScsiRequest MakeVendorRequest(VendorOp op, std::uint32_t argument, std::uint8_t* buffer);

}  // namespace kma
