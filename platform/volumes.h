#pragma once
// Drive letters as the player tracking sees them: the type of the drive at a letter, whether its
// root answers a free-space query, the device behind it, and notices when volumes arrive or go.
// Windows answers from its own drive letters. Linux keeps a letter table of whole disks, shared
// by everything in the process, so that a letter names the same disk to the tracking, to the
// notices and to OpenNativeDevice ("G:" or "\\.\G:").

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kma::platform {

// Numbered as Windows numbers its drive types, so the tracking compares the same values on
// every system.
enum class DriveType : std::uint8_t {
  Unknown = 0,
  NoRootDir = 1,  // no volume has this letter
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
  RamDisk = 6,
};

constexpr const char* DriveTypeName(DriveType type) {
  switch (type) {
    case DriveType::NoRootDir:
      return "none";
    case DriveType::Removable:
      return "removable";
    case DriveType::Fixed:
      return "fixed";
    case DriveType::Remote:
      return "remote";
    case DriveType::CdRom:
      return "cdrom";
    case DriveType::RamDisk:
      return "ramdisk";
    case DriveType::Unknown:
      break;
  }
  return "unknown";
}

// One bit per drive letter: bit 0 is A:, bit 25 is Z:.
using UnitMask = std::uint32_t;

constexpr UnitMask UnitMaskOf(char letter) {
  return letter >= 'A' && letter <= 'Z' ? UnitMask{1} << (letter - 'A') : 0;
}

// What a free-space query answers. A Linux disk is looked at as a raw device: its capacity is
// known, the free space of a file system on it is not and reads 0.
struct DiskSpace {
  std::uint64_t freeBytesAvailable = 0;  // to the calling user
  std::uint64_t totalBytes = 0;
  std::uint64_t totalFreeBytes = 0;
};

struct DriveInfo {
  char letter = 0;
  DriveType type = DriveType::Unknown;
  std::string devicePath;       // what OpenNativeDevice opens: "/dev/sdb", "\\.\G:"
  std::uint64_t sizeBytes = 0;  // 0 when there is no medium
};

class Volumes {
 public:
  virtual ~Volumes() = default;

  // The type of the drive at `letter` ('A' to 'Z'). NoRootDir when no volume has the letter,
  // and for anything that is not a letter.
  virtual DriveType TypeOf(char letter) = 0;

  // The free-space query on the drive's root. True with the figures when it answers; false
  // with the reason (no such drive, no medium, cannot be opened) when it does not.
  virtual bool QueryFreeSpace(char letter, DiskSpace& space, std::string& reason) = 0;

  // The name OpenNativeDevice takes for the drive's device; empty when no volume has the letter.
  virtual std::string DevicePath(char letter) = 0;

  // Every drive that has a letter, in letter order.
  virtual std::vector<DriveInfo> Drives() = 0;
};

enum class VolumeEvent : std::uint8_t { Arrival, Removal };

constexpr const char* VolumeEventName(VolumeEvent event) {
  return event == VolumeEvent::Arrival ? "arrival" : "removal";
}

// One volume notice: what happened, and to which letters (usually one bit).
struct VolumeNotice {
  VolumeEvent event = VolumeEvent::Arrival;
  UnitMask unitMask = 0;

  bool operator==(const VolumeNotice&) const = default;
};

// Tells when volumes arrive or go. The notices come on a thread of the source's own; the
// window layer hands them over to its own thread.
class VolumeNoticeSource {
 public:
  using Deliver = std::function<void(const VolumeNotice&)>;

  // Stops the source first.
  virtual ~VolumeNoticeSource() = default;

  // Starts watching: from now on `deliver` is called once for every volume that arrives or
  // goes, one call at a time. False and the reason when the system's notices cannot be
  // watched, or when the source already runs.
  virtual bool Start(Deliver deliver, std::string& error) = 0;

  // Stops watching and returns once no call of `deliver` runs any more. Must not be called from
  // inside `deliver`. Calling it again, or before Start, does nothing.
  virtual void Stop() = 0;
};

// The drives of this system and the notices about them.
std::unique_ptr<Volumes> OpenSystemVolumes();
std::unique_ptr<VolumeNoticeSource> OpenVolumeNoticeSource();

}  // namespace kma::platform
