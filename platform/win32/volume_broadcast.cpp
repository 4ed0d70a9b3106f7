/*
 * Turns the raw bytes of a device broadcast into a notice of the volumes that came or went. Each
 * check turns away one kind of input before later fields are read, so nothing beyond the given
 * span is touched.
 */
#include "platform/win32/volume_broadcast.h"

#include <cstddef>

#include "platform/byte_order.h"

namespace kma::platform::win32 {
namespace {

// Offsets in DEV_BROADCAST_VOLUME.
constexpr std::size_t kSizeField = 0;
constexpr std::size_t kDeviceTypeField = 4;
constexpr std::size_t kUnitMaskField = 12;
constexpr std::size_t kBytesUpToUnitMask = kUnitMaskField + 4;

// Bits 0 to 25, 0x3FFFFFF: bit 0 is A:, bit 25 is Z:.
constexpr UnitMask kLetterBits = (UnitMask{1} << 26) - 1;

// The structure is Windows' own: little-endian words.
std::uint32_t LittleEndian32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return LoadLittleEndian(&bytes[offset], 4);
}

}  // namespace

std::optional<VolumeNotice> DecodeVolumeBroadcast(std::uintptr_t event,
                                                  std::span<const std::uint8_t> broadcast) {
  if (!CarriesVolumeBroadcast(event)) return std::nullopt;
  if (broadcast.size() < kBytesUpToUnitMask) return std::nullopt;
  if (LittleEndian32(broadcast, kSizeField) < kBytesUpToUnitMask) return std::nullopt;
  if (LittleEndian32(broadcast, kDeviceTypeField) != kit::kDeviceTypeVolume) return std::nullopt;
  const UnitMask letters = LittleEndian32(broadcast, kUnitMaskField) & kLetterBits;
  if (letters == 0) return std::nullopt;
  // Two events pass the first check, so one that is not an arrival is a removal.
  return VolumeNotice{event == kit::kDeviceArrival ? VolumeEvent::Arrival : VolumeEvent::Removal,
                      letters};
}

}  // namespace kma::platform::win32
