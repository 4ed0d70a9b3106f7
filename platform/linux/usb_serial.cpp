#include "platform/linux/usb_serial.h"

#include "platform/disk_serial.h"

#include <fstream>
#include <system_error>

namespace kma::platform::disks {
namespace {

// The folder of the USB device that holds the disk node `devnode`, empty when there is none.
std::filesystem::path UsbDeviceFolder(const std::string& devnode,
                                      const std::filesystem::path& sysfsRoot) {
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
    if (fs::exists(at / "idVendor", ec)) return at;
  }
  return {};
}

}  // namespace

std::string UsbSerialNumber(const std::string& devnode, const std::filesystem::path& sysfsRoot) {
  const std::filesystem::path device = UsbDeviceFolder(devnode, sysfsRoot);
  if (device.empty()) return {};
  std::ifstream file(device / "serial");
  std::string serial;
  std::getline(file, serial);
  while (!serial.empty() && (serial.back() == ' ' || serial.back() == '\r')) serial.pop_back();
  return serial;
}

std::string UsbPortName(const std::string& devnode, const std::filesystem::path& sysfsRoot) {
  // The kernel names a USB device by its place: bus, then the port at each hub on the way.
  const std::filesystem::path device = UsbDeviceFolder(devnode, sysfsRoot);
  return device.empty() ? std::string() : device.filename().string();
}

}  // namespace kma::platform::disks

namespace kma::platform {

std::string UsbSerialOfDisk(const std::string& device) {
  return disks::UsbSerialNumber(device);
}

std::string UsbPortOfDisk(const std::string& device) {
  return disks::UsbPortName(device);
}

}  // namespace kma::platform
