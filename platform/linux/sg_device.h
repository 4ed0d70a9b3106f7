#pragma once
// The Linux pass-through back end: SG_IO on a disk's block device (/dev/sdb) or its sg node.

#include <filesystem>
#include <string>

#include "platform/scsi_device.h"

namespace kma::platform::sg {

// Where the system's trees are; tests point these at a fake sysfs and /dev.
struct SystemTrees {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path dev = "/dev";
};

// The SCSI generic node of the whole disk `diskPath` names (/dev/sdb, or a link to it), from
// <sysfs>/block/sdb/device/scsi_generic/sgN: "<dev>/sgN". Empty when the disk has none (the sg
// driver is not loaded, or the path is no whole SCSI disk).
std::string ScsiGenericNodeOf(const std::string& diskPath, const SystemTrees& trees);

// Opens the player behind `path` for vendor commands: through the disk's SCSI generic node,
// read-write, where the kernel lets any user with access to the node send them; otherwise
// through `path` itself, which needs CAP_SYS_RAWIO. Checks that the node takes SG_IO requests.
// Null and a message the user can act on when it cannot.
DeviceHandle OpenSgDevice(const std::string& path, std::string& error,
                          const SystemTrees& trees = {});

// Whether this process holds CAP_SYS_RAWIO, without which the kernel refuses vendor commands.
bool HasRawIoRight();

}  // namespace kma::platform::sg
