#include "platform/linux/usb_serial.h"

#include "platform/disk_serial.h"

#include <fstream>
#include <system_error>

namespace kma::platform::disks {

std::string UsbSerialNumber(const std::string& devnode, const std::filesystem::path& sysfsRoot) {
  namespace fs = std::filesystem;
  constexpr std::string_view kDev = "/dev/";
  if (!devnode.starts_with(kDev) || devnode.find('/', kDev.size()) != std::string::npos) return {};
  std::error_code ec;
  // /sys/block/sdb links to the disk's place in the device tree; its USB device lies above
  // it: the first folder upward that carries idVendor, as every USB device's folder does.
  fs::path at = fs::canonical(sysfsRoot / "block" / devnode.substr(kDev.size()), ec);
  if (ec) return {};
  const fs::path root = fs::canonical(sysfsRoot, ec);
  for (; !ec && at.has_relative_path() && at != root && at != at.parent_path();
       at = at.parent_path()) {
    if (!fs::exists(at / "idVendor", ec)) continue;
    std::ifstream file(at / "serial");
    std::string serial;
    std::getline(file, serial);
    while (!serial.empty() && (serial.back() == ' ' || serial.back() == '\r')) serial.pop_back();
    return serial;
  }
  return {};
}

}  // namespace kma::platform::disks

namespace kma::platform {

std::string UsbSerialOfDisk(const std::string& device) {
  return disks::UsbSerialNumber(device);
}

}  // namespace kma::platform
