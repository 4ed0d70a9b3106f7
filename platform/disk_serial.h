#pragma once
// The serial number of the USB device behind a disk, as the run history records it.

#include <string>

namespace kma::platform {

// The USB serial number of the disk that `device` names (Linux "/dev/sdb"); empty when the
// device is no whole USB disk, gives no serial, or the system's back end does not tell it
// (Windows).
std::string UsbSerialOfDisk(const std::string& device);

}  // namespace kma::platform
