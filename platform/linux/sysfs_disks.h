#pragma once
// Whole disks as sysfs shows them: the links in <sysfs>/block and the files beside each disk.
// The parsers are pure; SysfsDisks reads a tree at any root, so the tests run it on a fake one.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kma::platform::disks {

// sysfs counts a disk's size in 512-byte sectors, whatever the device's own sector size.
inline constexpr std::uint64_t kSysfsSectorBytes = 512;

// The block major number of SCSI CD-ROM drives (sr).
inline constexpr unsigned kCdRomMajor = 11;

struct DiskEntry {
  std::string name{};         // kernel name: "sdb"
  std::string devpath{};      // below the sysfs root: "/devices/pci0000:00/.../block/sdb"
  std::string devnode{};      // "/dev/sdb"
  std::uint64_t diskseq = 0;  // the kernel's running number of disks; 0 when it gives none
  unsigned major = 0;

  bool operator==(const DiskEntry&) const = default;
};

using Properties = std::map<std::string, std::string>;

// A sysfs number file: "1\n" gives 1. Nothing for an empty or malformed text.
std::optional<std::uint64_t> ParseSysfsNumber(std::string_view text);

// KEY=VALUE lines, as in a uevent file; lines without '=' are skipped.
Properties ParseKeyValueLines(std::string_view text);

// Whether the device has no hardware behind it: loop, zram, device-mapper, md, ram disks.
bool IsVirtualDevpath(std::string_view devpath);

// The disk that uevent properties (DEVNAME, DISKSEQ, MAJOR) describe; its name is the last part
// of `devpath`. DEVNAME may be relative to the device folder ("sdb") or absolute ("/dev/sdb").
DiskEntry DiskFromProperties(std::string_view devpath, const Properties& properties,
                             const std::filesystem::path& devRoot);

// Puts disks in the order the kernel first saw them: by diskseq; disks without one after the
// numbered ones, by name.
void SortFirstSeen(std::vector<DiskEntry>& disks);

class SysfsDisks {
 public:
  SysfsDisks(std::filesystem::path sysfsRoot, std::filesystem::path devRoot);

  // Every whole disk present now, first seen first. Disks the kernel hides are left out.
  std::vector<DiskEntry> List() const;

  // The disk's `removable` flag; nothing when the disk is gone.
  std::optional<bool> Removable(const std::string& name) const;

  // The disk's size in bytes (0: no medium); nothing when the disk is gone.
  std::optional<std::uint64_t> SizeBytes(const std::string& name) const;

  // Whether the kernel hides the disk (a path of a multipath disk, for one): it is no drive.
  bool Hidden(const std::string& name) const;

  const std::filesystem::path& DevRoot() const { return devRoot_; }

 private:
  std::optional<std::string> ReadAttribute(const std::string& name, const char* attribute) const;

  std::filesystem::path sysfsRoot_;
  std::filesystem::path devRoot_;
};

}  // namespace kma::platform::disks
