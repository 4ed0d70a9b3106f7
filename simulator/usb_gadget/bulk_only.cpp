/*
 * Decodes the host's command wrapper, settles how its expected data phase meets the device's, and
 * encodes the status wrapper. A parsed block goes through HostDataPhase into ClassifyTransport,
 * whose case tells whether the command may run and how many bytes the device moves. Residue turns
 * a moved byte count into the unused part of the host's length, and MakeCommandStatus packs that
 * with the block's tag. The functions share no state.
 */
#include "simulator/usb_gadget/bulk_only.h"

#include <algorithm>

#include "platform/byte_order.h"

namespace kma::usb {
namespace {

// "USBC" and "USBS", read as little-endian words.
constexpr std::uint32_t kCbwSignature = 0x43425355;
constexpr std::uint32_t kCswSignature = 0x53425355;
constexpr std::uint8_t kFlagDataIn = 0x80;
constexpr std::uint8_t kLunMask = 0x0F;
constexpr std::uint8_t kCdbLengthMask = 0x1F;

// The wrappers' words are little-endian, as all of USB's.
std::uint32_t ReadLittle32(const std::uint8_t* p) {
  return platform::LoadLittleEndian(p, 4);
}

void WriteLittle32(std::uint8_t* p, std::uint32_t value) {
  platform::StoreLittleEndian(p, 4, value);
}

}  // namespace

std::optional<CommandBlock> ParseCommandBlock(std::span<const std::uint8_t> bytes) {
  // The exact size comes first because the fixed offsets below rely on it: the command bytes sit
  // at 15 to 30, the very end of the wrapper.
  if (bytes.size() != kCbwBytes) return std::nullopt;
  if (ReadLittle32(bytes.data()) != kCbwSignature) return std::nullopt;
  const std::uint8_t flags = bytes[12];
  // Bit 7 alone may be set: 0x00 and 0x80 pass, 0x81 is refused.
  if ((flags & ~kFlagDataIn) != 0) return std::nullopt;
  if ((bytes[13] & ~kLunMask) != 0 || (bytes[14] & ~kCdbLengthMask) != 0) return std::nullopt;
  CommandBlock block;
  block.tag = ReadLittle32(bytes.data() + 4);
  block.transferLength = ReadLittle32(bytes.data() + 8);
  block.dataIn = (flags & kFlagDataIn) != 0;
  block.lun = bytes[13];
  block.cdbLength = bytes[14];
  // The five-bit mask above still lets 17 to 31 through, and such a length would overrun the
  // 16-byte array in the copy below.
  if (block.cdbLength == 0 || block.cdbLength > kLongestCdb) return std::nullopt;
  std::copy_n(bytes.begin() + 15, block.cdbLength, block.cdb.begin());
  return block;
}

DataPhase MakeDataPhase(platform::DataDirection direction, std::uint32_t length) {
  if (length == 0 || direction == platform::DataDirection::None) return {};
  return {direction, length};
}

DataPhase HostDataPhase(const CommandBlock& block) {
  return MakeDataPhase(block.dataIn ? platform::DataDirection::In : platform::DataDirection::Out,
                       block.transferLength);
}

TransportCase ClassifyTransport(DataPhase host, DataPhase device) {
  using platform::DataDirection;
  // A zero-length phase loses its direction here, so the switch needs no test for zero: a host
  // that expects 0 bytes in lands in case 1, 2 or 3.
  host = MakeDataPhase(host.direction, host.length);
  device = MakeDataPhase(device.direction, device.length);
  const auto phaseError = [](int number) { return TransportCase{number, true, 0}; };
  const auto passes = [&](int number) { return TransportCase{number, false, device.length}; };
  switch (host.direction) {
    case DataDirection::None:
      if (device.direction == DataDirection::None) return passes(1);
      return phaseError(device.direction == DataDirection::In ? 2 : 3);
    case DataDirection::In:
      if (device.direction == DataDirection::None) return passes(4);
      if (device.direction == DataDirection::Out) return phaseError(8);
      // With 512 bytes expected in, an answer of 36 is case 5 and moves 36; an answer of 1024 is
      // case 7 and moves none.
      if (host.length > device.length) return passes(5);
      return host.length == device.length ? passes(6) : phaseError(7);
    case DataDirection::Out:
      if (device.direction == DataDirection::None) return passes(9);
      if (device.direction == DataDirection::In) return phaseError(10);
      if (host.length > device.length) return passes(11);
      return host.length == device.length ? passes(12) : phaseError(13);
  }
  return phaseError(1);
}

std::uint32_t Residue(DataPhase host, std::uint32_t movedBytes) {
  // The minimum keeps the unsigned subtraction from wrapping: of 512 expected bytes, 36 moved
  // leave 476 and 600 moved leave 0.
  return host.length - std::min(host.length, movedBytes);
}

std::array<std::uint8_t, kCswBytes> MakeCommandStatus(std::uint32_t tag, std::uint32_t residue,
                                                      CommandStatus status) {
  std::array<std::uint8_t, kCswBytes> bytes{};
  WriteLittle32(bytes.data(), kCswSignature);
  // The host matches a status to its command by this tag, so it must be the one from the command
  // wrapper.
  WriteLittle32(bytes.data() + 4, tag);
  WriteLittle32(bytes.data() + 8, residue);
  bytes[12] = static_cast<std::uint8_t>(status);
  return bytes;
}

}  // namespace kma::usb
