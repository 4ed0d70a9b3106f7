#pragma once
// Opening a device name through a letter table: a drive letter is looked up, a disk path opened as
// it is.

#include <string>

#include "platform/device_name.h"
#include "platform/scsi_device.h"
#include "platform/volumes.h"

namespace kma::platform {

// Opens `name` for vendor commands: a drive letter through `volumes`, a disk path as it is.
DeviceHandle OpenNativeDeviceThrough(Volumes& volumes, const DeviceName& name, std::string& error);

}  // namespace kma::platform
