#pragma once
// What a WM_DEVICECHANGE message says about volumes, read from its bytes alone.

#include <cstdint>
#include <optional>
#include <span>

#include "platform/device_broadcast.h"
#include "platform/volumes.h"

namespace kma::platform::win32 {

// Whether lParam of this event points at a device broadcast this layer reads.
constexpr bool CarriesVolumeBroadcast(std::uintptr_t event) {
  return event == kit::kDeviceArrival || event == kit::kDeviceRemoveComplete;
}

// The notice in a WM_DEVICECHANGE: `event` is its wParam, `broadcast` the bytes its lParam
// points at (a DEV_BROADCAST_VOLUME: size, device type, reserved, unit mask, flags; all
// little-endian). Only the letter bits of the unit mask (A: to Z:) are kept. Nothing for other
// events, other device types, a broadcast too short to hold the unit mask (by its size field or
// by the bytes given), and a unit mask without a letter.
std::optional<VolumeNotice> DecodeVolumeBroadcast(std::uintptr_t event,
                                                  std::span<const std::uint8_t> broadcast);

}  // namespace kma::platform::win32
