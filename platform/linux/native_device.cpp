/*
 * Turns a device name into an open pass-through device. A drive letter is first looked up in a
 * volume table for its device path, while any other name goes to OpenSgDevice unchanged.
 */
#include "platform/native_device.h"

#include "platform/linux/drive_names.h"
#include "platform/linux/sg_device.h"
#include "platform/linux/volume_table.h"

namespace kma::platform {

std::optional<char> DriveLetterOfName(std::string_view name) {
  constexpr std::string_view kDevicePrefix = R"(\\.\)";
  // The prefix is optional: `\\.\g:` loses four characters, and the remaining `g:` gives G. A path
  // such as /dev/sdb fails the length test.
  if (name.starts_with(kDevicePrefix)) name.remove_prefix(kDevicePrefix.size());
  if (name.size() != 2 || name[1] != ':') return std::nullopt;
  const char letter = name[0];
  if (letter >= 'a' && letter <= 'z') return static_cast<char>(letter - 'a' + 'A');
  if (letter >= 'A' && letter <= 'Z') return letter;
  return std::nullopt;
}

DeviceHandle OpenNativeDeviceThrough(Volumes& volumes, const std::string& name,
                                     std::string& error) {
  const auto letter = DriveLetterOfName(name);
  if (!letter) return sg::OpenSgDevice(name, error);
  const std::string path = volumes.DevicePath(*letter);
  // An empty path means no disk holds the letter; the message names the letter, which is what the
  // user typed.
  if (path.empty()) {
    error = "no disk has the drive letter " + std::string(1, *letter) + ":";
    return nullptr;
  }
  return sg::OpenSgDevice(path, error);
}

DeviceHandle OpenNativeDevice(const std::string& name, std::string& error) {
  // Tested first so that a plain path never asks for the process's volume table.
  if (!DriveLetterOfName(name)) return sg::OpenSgDevice(name, error);
  return OpenNativeDeviceThrough(*disks::ProcessVolumeTable(), name, error);
}

}  // namespace kma::platform
