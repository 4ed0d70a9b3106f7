#include "platform/device_name.h"

namespace kma::platform {
namespace {

constexpr std::string_view kSimulatorPrefix = "sim";
constexpr char kSimulatorOptionsStart = ':';
// The prefix Windows gives device names; a letter behind it is still a drive letter.
constexpr std::string_view kDevicePrefix = R"(\\.\)";

bool IsSimulated(std::string_view text) {
  if (!text.starts_with(kSimulatorPrefix)) return false;
  text.remove_prefix(kSimulatorPrefix.size());
  return text.empty() || text.front() == kSimulatorOptionsStart;
}

// The upper-case letter of "G", "g:", "\\.\G:" and "\\.\g"; 0 for any other name.
char LetterOf(std::string_view text) {
  if (text.starts_with(kDevicePrefix)) text.remove_prefix(kDevicePrefix.size());
  if (text.size() == 2 && text[1] == ':') text.remove_suffix(1);
  if (text.size() != 1) return 0;
  const char c = text.front();
  if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
  return c >= 'A' && c <= 'Z' ? c : 0;
}

}  // namespace

std::optional<DeviceName> ParseDeviceName(std::string_view text, std::string& error) {
  if (text.empty()) {
    error = "the device name is empty";
    return std::nullopt;
  }
  DeviceName name;
  name.text = std::string(text);
  if (IsSimulated(text)) {
    name.kind = DeviceNameKind::Simulated;
  } else if (const char letter = LetterOf(text); letter != 0) {
    name.kind = DeviceNameKind::DriveLetter;
    name.letter = letter;
  }
  return name;
}

std::string DriveLetterText(char letter) {
  return std::string(1, letter) + ":";
}

}  // namespace kma::platform
