#pragma once
// Every program that takes a device accepts a simulated player ("sim:chip=0x73,...") or the name
// of a real one.

#include <cstdint>
#include <string>

#include "platform/scsi_device.h"

namespace kma::platform {

enum class DeviceAccess : std::uint8_t {
  ReadWrite,
  ReadOnly,  // a simulated player's flash file is read but never saved
};

// False with a message when `name` cannot name a device: an empty name, or a simulated player's
// string that does not parse. Whether the device is there is for OpenDevice to find.
bool CheckDeviceName(const std::string& name, std::string& error);

// Null and a message when the device cannot be opened or the name is malformed.
DeviceHandle OpenDevice(const std::string& name, std::string& error);

// The same, for reading only when asked (a look that must change nothing).
DeviceHandle OpenDeviceFor(DeviceAccess access, const std::string& name, std::string& error);

}  // namespace kma::platform
