#pragma once
// The Linux answer to drive letters: a letter table over the whole disks that sysfs lists,
// kept current by rescans or, while a notice source runs, by its disk events.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/disk_events.h"
#include "platform/linux/letter_table.h"
#include "platform/linux/sysfs_disks.h"
#include "platform/volumes.h"

namespace kma::platform::disks {

struct VolumeTableOptions {
  std::filesystem::path sysfsRoot = "/sys";
  std::filesystem::path devRoot = "/dev";
  // Loop, zram, device-mapper and other disks without hardware behind them take no letter
  // unless asked for: none of them is a player, and a system with many loop devices (one per
  // snap package) would use up the letters before the player is plugged in.
  bool virtualDisks = false;
};

class VolumeTable final : public Volumes {
 public:
  // Gives the disks present now their letters, in the order the kernel first saw them.
  explicit VolumeTable(VolumeTableOptions options = {});

  // Brings the table in line with the disks present now; the letters that changed, as notices
  // (one letter each).
  std::vector<VolumeNotice> Rescan();

  // Applies one disk event; the notices it amounts to (none for a disk the table leaves out or
  // already knows).
  std::vector<VolumeNotice> Apply(const DiskEvent& event);

  // While a notice source keeps the table current, queries take it as it is. With none
  // running, each query rescans first, so an unwatched table never answers from an old state.
  void BeginWatch();
  void EndWatch();

  const std::filesystem::path& DevRoot() const { return options_.devRoot; }

  DriveType TypeOf(char letter) override;
  bool QueryFreeSpace(char letter, DiskSpace& space, std::string& reason) override;
  std::string DevicePath(char letter) override;
  std::vector<DriveInfo> Drives() override;

 private:
  bool Takes(const DiskEntry& disk) const;
  std::vector<VolumeNotice> RescanLocked();
  // The disk at `letter` as the table has it now, rescanning first when nobody watches.
  std::optional<DiskEntry> DiskAt(char letter);
  DriveType TypeOfDisk(const DiskEntry& disk) const;

  VolumeTableOptions options_;
  SysfsDisks sysfs_;
  std::mutex mutex_;
  LetterTable letters_;
  int watchers_ = 0;
};

// The table of this process: OpenSystemVolumes, OpenVolumeNoticeSource and OpenNativeDevice all
// use it, so a letter means the same disk to each of them. Made on first use.
std::shared_ptr<VolumeTable> ProcessVolumeTable();

}  // namespace kma::platform::disks
