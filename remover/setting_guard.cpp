#include "remover/setting_guard.h"

#include <vector>

namespace kma::remover {
namespace {

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// Whether `text` is `word` or the beginning of it, letter case aside.
bool BeginsWord(std::string_view text, std::string_view word) {
  // The length test comes first: a text longer than the word cannot be a beginning of it. An empty
  // text counts as one.
  return text.size() <= word.size() && SameLetters(text, word.substr(0, text.size()));
}

bool IsHexDigit(char c) {
  const char u = Upper(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'F');
}

// The vendor fields of hardware IDs: a name and four hexadecimal digits ("VID_0A11").
constexpr std::string_view VENDOR_FIELDS[] = {"VID_", "VEN_"};
constexpr std::size_t VENDOR_DIGITS = 4;
// The device types a storage ID begins with before its vendor ("USBSTOR\DiskKMA").
constexpr std::string_view DEVICE_TYPES[] = {"Disk",    "CdRom",   "SFloppy", "Tape",
                                             "Optical", "Changer", "Other"};

// Whether the part after the enumerator stops before it names a vendor.
bool StopsBeforeAVendor(std::string_view device) {
  if (device.empty()) return true;
  for (const std::string_view field : VENDOR_FIELDS) {
    if (BeginsWord(device, field)) return true;  // "V", "VID", "VID_"
    if (device.size() > field.size() && SameLetters(device.substr(0, field.size()), field)) {
      const std::string_view digits = device.substr(field.size());
      std::size_t count = 0;
      while (count < digits.size() && count < VENDOR_DIGITS && IsHexDigit(digits[count])) ++count;
      // The text must end inside the digits to be refused: "VID_0A1" stops after three, while
      // "VID_0A11" reaches four and passes.
      if (count == digits.size() && count < VENDOR_DIGITS) return true;  // "VID_0A1"
    }
  }
  for (const std::string_view type : DEVICE_TYPES) {
    // "DiskKMA" is longer than "Disk", so it is not a beginning of the word and passes.
    if (BeginsWord(device, type)) return true;  // "D", "Disk"
  }
  return false;
}

// Whether `part` is `pattern`, letter case aside; "ControlSet###" stands for ControlSet and
// three digits (ControlSet001).
bool PartMatches(std::string_view part, std::string_view pattern) {
  constexpr std::string_view kNumbered = "ControlSet###";
  if (pattern != kNumbered) return SameLetters(part, pattern);
  const std::string_view word = kNumbered.substr(0, kNumbered.size() - 3);
  if (part.size() != kNumbered.size() || !SameLetters(part.substr(0, word.size()), word)) {
    return false;
  }
  for (const char c : part.substr(word.size())) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The keys Windows keeps for itself: deleting one of them, or a key above one, would take it
// with it. What lies below them (a driver's service key, a vendor's key) is not theirs.
constexpr std::string_view KEPT_KEYS[][4] = {
    {"SOFTWARE", "Microsoft"},
    {"SOFTWARE", "Classes"},
    {"SOFTWARE", "Policies"},
    {"SOFTWARE", "Wow6432Node"},
    {"SYSTEM", "Setup"},
    {"SYSTEM", "MountedDevices"},
    {"SYSTEM", "Select"},
    {"SYSTEM", "CurrentControlSet", "Services"},
    {"SYSTEM", "CurrentControlSet", "Enum"},
    {"SYSTEM", "CurrentControlSet", "Control"},
    {"SYSTEM", "CurrentControlSet", "Hardware Profiles"},
    {"SYSTEM", "ControlSet###", "Services"},
    {"SYSTEM", "ControlSet###", "Enum"},
    {"SYSTEM", "ControlSet###", "Control"},
    {"SYSTEM", "ControlSet###", "Hardware Profiles"},
};

// Empty parts are dropped, so leading, doubled and trailing backslashes do not raise the count:
// "\SOFTWARE\" has one part. The returned views point into the caller's text and must not outlive
// it.
std::vector<std::string_view> PartsOf(std::string_view path) {
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const std::size_t end = path.find('\\');
    const std::string_view part = path.substr(0, end);
    if (!part.empty()) parts.push_back(part);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  return parts;
}

}  // namespace

std::optional<std::string> KeyPathRefusal(std::string_view path) {
  if (path.empty()) return std::nullopt;
  const std::vector<std::string_view> parts = PartsOf(path);
  const std::string shown(path);
  if (parts.size() < 2) {
    return "Skipped key [" + shown +
           "]: a key path of fewer than two parts would delete a whole branch of the registry";
  }
  for (const std::string_view hive : SYSTEM_HIVES) {
    if (SameLetters(parts.front(), hive)) {
      return "Skipped key [" + shown + "]: keys under " + std::string(hive) +
             " belong to Windows itself";
    }
  }
  for (const auto& kept : KEPT_KEYS) {
    std::size_t length = 0;
    while (length < std::size(kept) && !kept[length].empty()) ++length;
    // The path is the kept key, or a key above it: each of its parts matches the kept key's.
    if (parts.size() > length) continue;
    bool above = true;
    for (std::size_t i = 0; i < parts.size() && above; ++i) above = PartMatches(parts[i], kept[i]);
    if (!above) continue;
    std::string named;
    for (std::size_t i = 0; i < length; ++i) {
      named += (i ? "\\" : "") + std::string(i < parts.size() ? parts[i] : kept[i]);
    }
    return "Skipped key [" + shown + "]: it is or holds " + named +
           ", which Windows keeps for itself";
  }
  return std::nullopt;
}

std::optional<std::string> HardwareIdPrefixRefusal(std::string_view prefix) {
  if (prefix.empty()) return std::nullopt;
  const std::size_t slash = prefix.find('\\');
  // With "USB\VID_0A11" the part judged is "VID_0A11"; without a backslash there is no such part
  // and the prefix is refused at once.
  const bool noVendor =
      slash == std::string_view::npos || StopsBeforeAVendor(prefix.substr(slash + 1));
  if (!noVendor) return std::nullopt;
  return "Skipped hardware-ID prefix [" + std::string(prefix) +
         "]: it names no vendor and would remove the devices of every maker";
}

}  // namespace kma::remover
