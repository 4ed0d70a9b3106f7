#include "devices/player_disk.h"

#include <filesystem>
#include <optional>
#include <string_view>

#include "simulator/simulator_options.h"

namespace kma::devices {
namespace {

// The letter of "G", "G:", "\\.\G:" (either case); nothing for any other name.
std::optional<char> LetterOf(std::string_view name) {
  constexpr std::string_view kDevicePrefix = R"(\\.\)";
  if (name.starts_with(kDevicePrefix)) name.remove_prefix(kDevicePrefix.size());
  if (name.size() == 2 && name[1] == ':') name.remove_suffix(1);
  if (name.size() != 1) return std::nullopt;
  const char c = name[0];
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  if (c >= 'A' && c <= 'Z') return c;
  return std::nullopt;
}

}  // namespace

bool IsPlayerDisk(const std::string& name, platform::Volumes& volumes, std::string& found) {
  if (sim::IsSimulatorDeviceString(name)) return true;
  const std::optional<char> letter = LetterOf(name);
  for (const platform::DriveInfo& drive : volumes.Drives()) {
    if (drive.devicePath != name && (!letter || drive.letter != *letter)) continue;
    if (drive.type == platform::DriveType::Removable) return true;
    found = name + " is a " + platform::DriveTypeName(drive.type) + " disk, not a removable one";
    return false;
  }
  // A name that names nothing (a player just unplugged, a letter no volume has) takes no command
  // at all: the open says what is missing.
  std::error_code ec;
  if (letter || !std::filesystem::exists(std::filesystem::u8path(name), ec)) return true;
  found = "no disk the system lists is " + name;
  return false;
}

bool IsPlayerDisk(const std::string& name, std::string& found) {
  if (sim::IsSimulatorDeviceString(name)) return true;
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
