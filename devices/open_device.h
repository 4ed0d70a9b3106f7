#pragma once
// Every program that takes a device accepts a simulated player ("sim:chip=0x73,...") or the name
// of a real one.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/device_name.h"
#include "platform/scsi_device.h"

namespace kma::devices {

using platform::DeviceHandle;
using platform::DeviceName;

enum class DeviceAccess : std::uint8_t {
  ReadWrite,
  ReadOnly,  // a simulated player's flash file is read but never saved
};

// The device `name` names, parsed once. Nothing, with a message, when it cannot name a device: an
// empty name, or a simulated player's string whose options do not parse. Whether the device is
// there is for OpenDevice to find.
std::optional<DeviceName> CheckDeviceName(const std::string& name, std::string& error);

// Opens a parsed name for `access`; `inUse` tells a device another program has from one that
// cannot be opened. The calls below take the name as text and parse it first.
DeviceHandle OpenParsedDevice(const DeviceName& name, DeviceAccess access, std::string& error,
                              bool& inUse);

// Null and a message when the device cannot be opened or the name is malformed. The device is
// claimed first (platform/disk_lock.h; a simulated player by a lock on its flash file) and stays
// claimed until it is closed: a disk another program of ours has open, or a simulated player
// whose flash file it has open, is refused with a message that says so.
DeviceHandle OpenDevice(const std::string& name, std::string& error);

// The same, for reading only when asked (a look that must change nothing). A look is claimed
// too: its requests must not come between a run's.
DeviceHandle OpenDeviceFor(DeviceAccess access, const std::string& name, std::string& error);

// OpenDevice telling a device another program has (inUse true) from one that cannot be opened.
DeviceHandle OpenDeviceOrTellInUse(const std::string& name, std::string& error, bool& inUse);

}  // namespace kma::devices
