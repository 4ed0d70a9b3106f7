#include "devices/player_disk.h"

#include <filesystem>

namespace kma::devices {

using platform::DeviceNameKind;

bool IsPlayerDisk(const platform::DeviceName& name, platform::Volumes& volumes,
                  std::string& found) {
  if (name.kind == DeviceNameKind::Simulated) return true;
  const bool byLetter = name.kind == DeviceNameKind::DriveLetter;
  for (const platform::DriveInfo& drive : volumes.Drives()) {
    if (byLetter ? drive.letter != name.letter : drive.devicePath != name.text) continue;
    if (drive.type == platform::DriveType::Removable) return true;
    found =
        name.text + " is a " + platform::DriveTypeName(drive.type) + " disk, not a removable one";
    return false;
  }
  // A name that names nothing (a player just unplugged, a letter no volume has) takes no command
  // at all: the open says what is missing.
  std::error_code ec;
  if (byLetter || !std::filesystem::exists(std::filesystem::u8path(name.text), ec)) return true;
  found = "no disk the system lists is " + name.text;
  return false;
}

bool IsPlayerDisk(const platform::DeviceName& name, std::string& found) {
  if (name.kind == DeviceNameKind::Simulated) return true;
  const auto volumes = platform::OpenSystemVolumes();
  return IsPlayerDisk(name, *volumes, found);
}

std::string NotAPlayerDiskText(const std::string& name, const std::string& found) {
  // What insisting risks comes first: the option is for someone who has read it.
  return found + ". The player's vendor commands go only to a removable disk. To " + name +
         " the vendor opcode 0xC2 may mean something else: sent there, a command may change or "
         "erase what that disk holds, the system's own files included. Only when " +
         name + " is surely the player, give --any-disk to send them anyway.";
}

}  // namespace kma::devices
