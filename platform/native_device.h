#pragma once
// The pass-through back end of this OS: opens a real player by its device name.

#include <string>

#include "platform/device_name.h"
#include "platform/scsi_device.h"

namespace kma::platform {

// Opens the named disk (a disk path or a drive letter) for vendor commands. Null and a message the
// operator can act on when it cannot be opened.
DeviceHandle OpenNativeDevice(const DeviceName& name, std::string& error);

}  // namespace kma::platform
