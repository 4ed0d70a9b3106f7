#pragma once
// Device names that carry a drive letter, and opening them through a letter table.

#include <optional>
#include <string>
#include <string_view>

#include "platform/scsi_device.h"
#include "platform/volumes.h"

namespace kma::platform {

// The letter that "G:" or "\\.\G:" (the name formed from a drive letter) gives, in upper case.
// Nothing for any other name.
std::optional<char> DriveLetterOfName(std::string_view name);

// Opens `name` for vendor commands: a drive letter form through `volumes`, anything else as a
// device path.
DeviceHandle OpenNativeDeviceThrough(Volumes& volumes, const std::string& name, std::string& error);

}  // namespace kma::platform
