#pragma once
// A device name as a person gives it, read once by one grammar: a simulated player ("sim" or
// "sim:OPTIONS"), a drive letter ("G", "g:", "\\.\G:", any letter case, with or without its
// colon) or a disk path (anything else: "/dev/sdb", "\\.\PhysicalDrive1"). Everything that opens,
// claims or judges a device takes the parsed value, so no two places read a name differently.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kma::platform {

enum class DeviceNameKind : std::uint8_t {
  Simulated,    // `text` is the whole "sim:..." string; its options are the simulator's to read
  DriveLetter,  // `letter` is the drive's letter in upper case
  DiskPath,     // `text` is the path of a disk's node or device
};

struct DeviceName {
  DeviceNameKind kind = DeviceNameKind::DiskPath;
  std::string text;  // the name as it was given, for messages
  char letter = 0;   // 'A'..'Z' for a DriveLetter, 0 otherwise

  bool operator==(const DeviceName&) const = default;
};

// The name `text` stands for. Nothing, with `error` saying why, when it names no device (empty).
std::optional<DeviceName> ParseDeviceName(std::string_view text, std::string& error);

// The name "G:" that a letter's drive is given by.
std::string DriveLetterText(char letter);

}  // namespace kma::platform
