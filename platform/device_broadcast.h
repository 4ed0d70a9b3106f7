#pragma once
// The device-change message as a window receives it: an event type and a record that begins
// with its size and its device type. Laid out as the Windows records are, so the Win32 back
// end passes the system's record on unchanged; elsewhere the window's owner builds one from a
// volume notice.

#include <cstdint>

#include "platform/volumes.h"

namespace kma::kit {

// Event types.
inline constexpr std::uint32_t kDeviceArrival = 0x8000;
inline constexpr std::uint32_t kDeviceRemoveComplete = 0x8004;

// Device types of the record.
inline constexpr std::uint32_t kDeviceTypeVolume = 2;

struct DeviceBroadcastHeader {
  std::uint32_t size = 0;
  std::uint32_t deviceType = 0;
  std::uint32_t reserved = 0;
};

struct DeviceBroadcastVolume : DeviceBroadcastHeader {
  std::uint32_t unitMask = 0;  // bit 0 is A:, bit 25 is Z:
  std::uint16_t flags = 0;
};

static_assert(sizeof(DeviceBroadcastVolume) == 20, "the layout of the Windows volume record");

inline DeviceBroadcastVolume VolumeBroadcast(platform::UnitMask unitMask) {
  DeviceBroadcastVolume record;
  record.size = sizeof record;
  record.deviceType = kDeviceTypeVolume;
  record.unitMask = unitMask;
  return record;
}

// The event type of a volume notice.
constexpr std::uint32_t DeviceEventOf(platform::VolumeEvent event) {
  return event == platform::VolumeEvent::Arrival ? kDeviceArrival : kDeviceRemoveComplete;
}

}  // namespace kma::kit
