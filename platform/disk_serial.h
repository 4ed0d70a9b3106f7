#pragma once
// The serial number of the USB device behind a disk, as the run history records it.

#include <string>

namespace kma::platform {

// The USB serial number of the disk that `device` names (Linux "/dev/sdb"); empty when the
// device is no whole USB disk, gives no serial, or the system's back end does not tell it
// (Windows).
std::string UsbSerialOfDisk(const std::string& device);

// The path of the USB port the disk `device` sits on, the same for every player plugged into
// that port: on Linux the USB device's name in sysfs ("1-2.3": bus 1, port 2, then port 3 of the
// hub there), on Windows the location path SetupAPI gives ("PCIROOT(0)#PCI(1400)#USBROOT(0)#
// USB(2)#USB(3)"). Empty when the disk is not on USB or the system does not tell it.
std::string UsbPortOfDisk(const std::string& device);

}  // namespace kma::platform
