#pragma once
// Device notices about whole disks, read from the notice's properties (as udev hands them over,
// or as the kernel sends them). Pure: the tests feed it made-up notices.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/linux/sysfs_disks.h"

namespace kma::platform::disks {

// MediumChange: a medium went into or out of the disk (the kernel's DISK_MEDIA_CHANGE=1); the
// disk and its letter stay.
enum class DiskAction : std::uint8_t { Add, Remove, MediumChange };

struct DiskEvent {
  DiskAction action = DiskAction::Add;
  DiskEntry disk;
};

// The event that properties such as ACTION=add, SUBSYSTEM=block, DEVTYPE=disk,
// DEVPATH=/devices/.../block/sdb, DEVNAME=sdb, DISKSEQ=9, MAJOR=8 describe. Nothing for other
// devices, for partitions and for other changes than a medium's.
std::optional<DiskEvent> DiskEventFromProperties(const Properties& properties,
                                                 const std::filesystem::path& devRoot);

}  // namespace kma::platform::disks
