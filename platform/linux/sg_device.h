#pragma once
// The Linux pass-through back end: SG_IO on a disk's block device (/dev/sdb) or its sg node.

#include <string>

#include "platform/scsi_device.h"

namespace kma::platform::sg {

// Opens `path` read-write for vendor commands and checks that it takes SG_IO requests and that
// this process may send them. Null and a message the user can act on when it cannot.
DeviceHandle OpenSgDevice(const std::string& path, std::string& error);

// Whether this process holds CAP_SYS_RAWIO, without which the kernel refuses vendor commands.
bool HasRawIoRight();

}  // namespace kma::platform::sg
