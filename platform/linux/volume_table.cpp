#include "platform/linux/volume_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace kma::platform::disks {
namespace {

VolumeNotice NoticeFor(VolumeEvent event, char letter) {
  return {event, UnitMaskOf(letter)};
}

bool SameDisk(const DiskEntry& a, const DiskEntry& b) {
  // A disk that went and came back under the same name has a new diskseq; kernels that do not
  // number disks leave only the name to go by.
  return a.name == b.name && (a.diskseq == 0 || b.diskseq == 0 || a.diskseq == b.diskseq);
}

std::string LetterText(char letter) {
  return std::string(1, letter) + ":";
}

}  // namespace

VolumeTable::VolumeTable(VolumeTableOptions options)
    : options_(std::move(options)), sysfs_(options_.sysfsRoot, options_.devRoot) {
  RescanLocked();  // first sight: nobody listens yet, so the disks present now are no arrivals
}

bool VolumeTable::Takes(const DiskEntry& disk) const {
  return options_.virtualDisks || !IsVirtualDevpath(disk.devpath);
}

std::vector<VolumeNotice> VolumeTable::RescanLocked() {
  std::vector<DiskEntry> present = sysfs_.List();
  std::erase_if(present, [this](const DiskEntry& disk) { return !Takes(disk); });

  std::vector<VolumeNotice> notices;
  for (char letter : letters_.Letters()) {
    const DiskEntry held = *letters_.At(letter);
    const bool stays = std::any_of(present.begin(), present.end(),
                                   [&](const DiskEntry& disk) { return SameDisk(disk, held); });
    if (!stays) {
      letters_.Release(held.name);
      notices.push_back(NoticeFor(VolumeEvent::Removal, letter));
    }
  }
  for (const DiskEntry& disk : present) {
    if (letters_.LetterOf(disk.name)) continue;
    if (const auto letter = letters_.Assign(disk)) {
      notices.push_back(NoticeFor(VolumeEvent::Arrival, *letter));
    }
  }
  return notices;
}

std::vector<VolumeNotice> VolumeTable::Rescan() {
  std::lock_guard lock(mutex_);
  return RescanLocked();
}

std::vector<VolumeNotice> VolumeTable::Apply(const DiskEvent& event) {
  std::lock_guard lock(mutex_);
  std::vector<VolumeNotice> notices;
  const auto held = letters_.LetterOf(event.disk.name);
  if (event.action == DiskAction::Remove) {
    if (held) {
      letters_.Release(event.disk.name);
      notices.push_back(NoticeFor(VolumeEvent::Removal, *held));
    }
    return notices;
  }
  if (!Takes(event.disk) || sysfs_.Hidden(event.disk.name)) return notices;
  if (held) {
    if (SameDisk(*letters_.At(*held), event.disk)) {
      // As the system does with a drive's volume: a medium that came is an arrival, one that
      // went a removal, and the letter stays with the disk.
      if (event.action == DiskAction::MediumChange) {
        const bool medium = sysfs_.SizeBytes(event.disk.name).value_or(0) > 0;
        notices.push_back(NoticeFor(medium ? VolumeEvent::Arrival : VolumeEvent::Removal, *held));
      }
      return notices;
    }
    // The removal of the disk that had this name went by unseen.
    letters_.Release(event.disk.name);
    notices.push_back(NoticeFor(VolumeEvent::Removal, *held));
  }
  if (const auto letter = letters_.Assign(event.disk)) {
    notices.push_back(NoticeFor(VolumeEvent::Arrival, *letter));
  }
  return notices;
}

void VolumeTable::BeginWatch() {
  std::lock_guard lock(mutex_);
  ++watchers_;
}

void VolumeTable::EndWatch() {
  std::lock_guard lock(mutex_);
  if (watchers_ > 0) --watchers_;
}

std::optional<DiskEntry> VolumeTable::DiskAt(char letter) {
  std::lock_guard lock(mutex_);
  if (watchers_ == 0) RescanLocked();
  const DiskEntry* disk = letters_.At(letter);
  if (!disk) return std::nullopt;
  return *disk;
}

DriveType VolumeTable::TypeOfDisk(const DiskEntry& disk) const {
  const auto removable = sysfs_.Removable(disk.name);
  if (!removable) return DriveType::NoRootDir;  // gone, and the table has not heard yet
  if (disk.major == kCdRomMajor) return DriveType::CdRom;
  return *removable ? DriveType::Removable : DriveType::Fixed;
}

DriveType VolumeTable::TypeOf(char letter) {
  const auto disk = DiskAt(letter);
  return disk ? TypeOfDisk(*disk) : DriveType::NoRootDir;
}

bool VolumeTable::QueryFreeSpace(char letter, DiskSpace& space, std::string& reason) {
  const auto disk = DiskAt(letter);
  if (!disk) {
    reason = "no drive has the letter " + LetterText(letter);
    return false;
  }
  const auto size = sysfs_.SizeBytes(disk->name);
  if (!size) {
    reason = disk->devnode + " has gone";
    return false;
  }
  if (*size == 0) {
    reason = "no medium in " + disk->devnode;
    return false;
  }
  // Answering means the disk can be reached, as the root of a volume answers on Windows.
  const int fd = ::open(disk->devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    reason = "cannot open " + disk->devnode + ": " + std::generic_category().message(errno);
    return false;
  }
  ::close(fd);
  space = DiskSpace{};
  space.totalBytes = *size;
  return true;
}

std::string VolumeTable::DevicePath(char letter) {
  const auto disk = DiskAt(letter);
  return disk ? disk->devnode : std::string();
}

std::vector<DriveInfo> VolumeTable::Drives() {
  std::vector<std::pair<char, DiskEntry>> lettered;
  {
    std::lock_guard lock(mutex_);
    if (watchers_ == 0) RescanLocked();
    for (char letter : letters_.Letters()) lettered.emplace_back(letter, *letters_.At(letter));
  }
  std::vector<DriveInfo> drives;
  for (const auto& [letter, disk] : lettered) {
    DriveInfo info;
    info.letter = letter;
    info.type = TypeOfDisk(disk);
    info.devicePath = disk.devnode;
    info.sizeBytes = sysfs_.SizeBytes(disk.name).value_or(0);
    drives.push_back(info);
  }
  return drives;
}

std::shared_ptr<VolumeTable> ProcessVolumeTable() {
  static const std::shared_ptr<VolumeTable> table = std::make_shared<VolumeTable>();
  return table;
}

}  // namespace kma::platform::disks
