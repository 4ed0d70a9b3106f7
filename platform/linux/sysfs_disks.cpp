/*
 * Builds disk entries from the text files of a sysfs tree. List walks the block folder, parses
 * each uevent file into properties, turns those into an entry and sorts the result;
 * DiskFromProperties takes any property map, so entries can also be made from properties that came
 * from elsewhere. Nothing is cached: each query reads its file again, and a file that cannot be
 * opened becomes an empty optional or a default.
 */
#include "platform/linux/sysfs_disks.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <tuple>

namespace kma::platform::disks {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kVirtualDevices = "/devices/virtual/";

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t' ||
                           text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

std::optional<std::string> ReadFile(const fs::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Lookup(const Properties& properties, const char* key) {
  const auto found = properties.find(key);
  return found == properties.end() ? std::string() : found->second;
}

}  // namespace

std::optional<std::uint64_t> ParseSysfsNumber(std::string_view text) {
  text = TrimEnd(text);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12a" stops at the "a" and is refused, as are a sign, a leading
  // blank and a value beyond 64 bits.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

Properties ParseKeyValueLines(std::string_view text) {
  Properties properties;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::string_view line = TrimEnd(text.substr(0, end));
    // Steps over the newline as well; the last line may have none, so the step is held to what is
    // left. For "A=1\nB=2" the first round removes 4 characters, the second the remaining 3.
    text.remove_prefix(std::min(end + 1, text.size()));
    const std::size_t equals = line.find('=');
    // A line that starts with '=' has no key and is skipped too. Only the first '=' splits, so a
    // value may contain more, and a repeated key keeps its last value.
    if (equals == std::string_view::npos || equals == 0) continue;
    properties[std::string(line.substr(0, equals))] = std::string(line.substr(equals + 1));
  }
  return properties;
}

bool IsVirtualDevpath(std::string_view devpath) {
  return devpath.starts_with(kVirtualDevices);
}

DiskEntry DiskFromProperties(std::string_view devpath, const Properties& properties,
                             const fs::path& devRoot) {
  DiskEntry disk;
  disk.devpath = std::string(devpath);
  const std::size_t slash = devpath.rfind('/');
  disk.name = std::string(slash == std::string_view::npos ? devpath : devpath.substr(slash + 1));
  const std::string devname = Lookup(properties, "DEVNAME");
  if (devname.empty()) {
    disk.devnode = (devRoot / disk.name).string();
  } else if (devname.front() == '/') {
    disk.devnode = devname;
  } else {
    disk.devnode = (devRoot / devname).string();
  }
  // A missing or malformed number becomes 0, which SortFirstSeen treats as unnumbered.
  disk.diskseq = ParseSysfsNumber(Lookup(properties, "DISKSEQ")).value_or(0);
  disk.major = static_cast<unsigned>(ParseSysfsNumber(Lookup(properties, "MAJOR")).value_or(0));
  return disk;
}

void SortFirstSeen(std::vector<DiskEntry>& disks) {
  std::sort(disks.begin(), disks.end(), [](const DiskEntry& a, const DiskEntry& b) {
    // false sorts before true, so the first field puts unnumbered disks last: diskseq 3, 0, 1 come
    // out as 1, 3, 0.
    return std::make_tuple(a.diskseq == 0, a.diskseq, a.name) <
           std::make_tuple(b.diskseq == 0, b.diskseq, b.name);
  });
}

SysfsDisks::SysfsDisks(fs::path sysfsRoot, fs::path devRoot)
    : sysfsRoot_(std::move(sysfsRoot)), devRoot_(std::move(devRoot)) {}

std::vector<DiskEntry> SysfsDisks::List() const {
  std::vector<DiskEntry> disks;
  std::error_code error;
  // With the error argument, a block folder that cannot be opened gives an empty list instead of
  // an exception.
  for (const auto& entry : fs::directory_iterator(sysfsRoot_ / "block", error)) {
    const std::string name = entry.path().filename().string();
    // Each entry links to the disk's folder below devices/; the link's target is its devpath.
    std::string devpath = "/block/" + name;
    std::error_code linkError;
    const fs::path target = fs::read_symlink(entry.path(), linkError);
    // The link is relative to the block folder: "../devices/x/block/sdb" joined to "/block"
    // normalises to "/devices/x/block/sdb". An entry that is not a link keeps "/block/" and its
    // name.
    if (!linkError) devpath = (fs::path("/block") / target).lexically_normal().generic_string();

    Properties properties = ParseKeyValueLines(ReadAttribute(name, "uevent").value_or(""));
    if (!properties.contains("DEVTYPE") || properties["DEVTYPE"] != "disk") continue;
    if (Hidden(name)) continue;
    // When uevent does not carry the number, the disk's own diskseq file is tried; without either
    // it ends up as 0.
    if (!properties.contains("DISKSEQ")) {
      properties["DISKSEQ"] = ReadAttribute(name, "diskseq").value_or("");
    }
    disks.push_back(DiskFromProperties(devpath, properties, devRoot_));
  }
  SortFirstSeen(disks);
  return disks;
}

std::optional<bool> SysfsDisks::Removable(const std::string& name) const {
  const auto value = ParseSysfsNumber(ReadAttribute(name, "removable").value_or(""));
  if (!value) return std::nullopt;
  return *value != 0;
}

bool SysfsDisks::Hidden(const std::string& name) const {
  // A missing or unreadable flag counts as not hidden.
  return ParseSysfsNumber(ReadAttribute(name, "hidden").value_or("")).value_or(0) != 0;
}

std::optional<std::uint64_t> SysfsDisks::SizeBytes(const std::string& name) const {
  const auto sectors = ParseSysfsNumber(ReadAttribute(name, "size").value_or(""));
  if (!sectors) return std::nullopt;
  // 2048 sectors give 1048576 bytes.
  return *sectors * kSysfsSectorBytes;
}

std::optional<std::string> SysfsDisks::ReadAttribute(const std::string& name,
                                                     const char* attribute) const {
  // The name must be a single path component, or the path built below would leave the disk's own
  // folder.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
    return std::nullopt;
  }
  return ReadFile(sysfsRoot_ / "block" / name / attribute);
}

}  // namespace kma::platform::disks
