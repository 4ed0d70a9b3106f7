#pragma once
// The USB serial number of a disk, as sysfs shows it: the `serial` file of the USB device
// above the disk's SCSI device. Reads a tree at any root, so the tests run it on a fake one.

#include <filesystem>
#include <string>

namespace kma::platform::disks {

// The serial number of the USB device that holds the disk node `devnode` ("/dev/sdb"), or
// empty when the node is no whole disk, the disk is not on USB or its device gives no serial.
std::string UsbSerialNumber(const std::string& devnode,
                            const std::filesystem::path& sysfsRoot = "/sys");

// The kernel's name of that USB device, which is the path of the port it sits on: "1-2.3" is
// bus 1, port 2 of its root hub, port 3 of the hub there. Empty as above.
std::string UsbPortName(const std::string& devnode,
                        const std::filesystem::path& sysfsRoot = "/sys");

}  // namespace kma::platform::disks
