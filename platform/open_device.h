#pragma once
// Every program that takes a device accepts a simulated player ("sim:chip=0x73,...") or the name
// of a real one.

#include <string>

#include "platform/scsi_device.h"

namespace kma::platform {

// Null and a message when the device cannot be opened or the name is malformed.
DeviceHandle OpenDevice(const std::string& name, std::string& error);

}  // namespace kma::platform
