#pragma once
// One disk, one writer. Every program of ours claims a disk before it sends the disk a request
// and keeps the claim until it closes the disk, so that a station, the window and kmaflash never
// work on one disk at once. The claim is on the disk itself, never on a file in a shared folder
// that another user could hold: Linux opens the disk's block device exclusively (O_EXCL, which
// the kernel grants to one opener at a time and refuses while the disk is mounted), and the
// pass-through opens the disk's sg node exclusively too; Windows opens the volume denying
// write access to others. The system drops the claim with the process, however it ends.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/device_name.h"

namespace kma::platform {

// Held while the disk is ours; destroying it lets the next program have the disk.
class DiskClaim {
 public:
  virtual ~DiskClaim() = default;
};

enum class ClaimResult : std::uint8_t {
  Claimed,  // `claim` holds the disk now (null when there was nothing to hold, see ClaimDisk)
  InUse,    // another program, or another claim of this one, has the disk; `error` says so
  Failed,   // the claim cannot be made; `error` says why
};

// Claims the real disk that `deviceName` names (a disk path or a drive letter). Claimed with a null
// claim when the name names no disk that can be looked at, or when the system keeps the disk
// for the device's own open (Windows): the open that follows then fails and says why in its own
// words.
ClaimResult ClaimDisk(const DeviceName& deviceName, std::unique_ptr<DiskClaim>& claim,
                      std::string& error);

}  // namespace kma::platform
