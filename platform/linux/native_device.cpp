/*
 * Opens a disk as an sg device, first turning a drive letter into a device path through a Volumes
 * table; a letter without a path gives null and a message.
 */
#include "platform/native_device.h"

#include "platform/linux/drive_names.h"
#include "platform/linux/sg_device.h"
#include "platform/linux/volume_table.h"

namespace kma::platform {

DeviceHandle OpenNativeDeviceThrough(Volumes& volumes, const DeviceName& name, std::string& error) {
  if (name.kind != DeviceNameKind::DriveLetter) return sg::OpenSgDevice(name.text, error);
  const std::string path = volumes.DevicePath(name.letter);
  if (path.empty()) {
    error = "no disk has the drive letter " + DriveLetterText(name.letter);
    return nullptr;
  }
  return sg::OpenSgDevice(path, error);
}

DeviceHandle OpenNativeDevice(const DeviceName& name, std::string& error) {
  // Tested here as well, so that a disk path never asks for the process's volume table.
  if (name.kind != DeviceNameKind::DriveLetter) return sg::OpenSgDevice(name.text, error);
  return OpenNativeDeviceThrough(*disks::ProcessVolumeTable(), name, error);
}

}  // namespace kma::platform
