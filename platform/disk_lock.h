#pragma once
// One disk, one writer. Every program of ours claims a disk before it sends the disk a request
// and keeps the claim until it closes the disk, so that a station, the window and kmaflash never
// work on one disk at once. A claim is a lock on a file named after the disk's identity, in a
// folder every program of ours uses, and on a real disk also an exclusive open where the system
// has one (O_EXCL on a Linux block device). The system drops both with the process, however it
// ends, so a crashed program never keeps a disk.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kma::platform {

// Held while the disk is ours; destroying it lets the next program have the disk.
class DiskClaim {
 public:
  virtual ~DiskClaim() = default;
};

enum class ClaimResult : std::uint8_t {
  Claimed,  // `claim` holds the disk now (null when there was nothing to lock, see ClaimDisk)
  InUse,    // another program, or another claim of this one, has the disk; `error` says so
  Failed,   // the claim cannot be made; `error` says why
};

// The folder of the lock files that every program of ours uses. Linux: /run/lock/kma2700, or
// /tmp/kma2700-locks where /run/lock is missing. Windows: KMA2700\locks under ProgramData.
std::string DiskLockFolder();

// A file name made of `identity`: letters, digits, '.', '-' and '_' stay, anything else becomes
// '_', long identities keep their end; a name that is not the identity itself carries a hash of
// the whole, so that two identities do not share a name.
std::string DiskLockName(std::string_view identity);

// Locks the file for `identity` in `folder` (made when missing). Pure file locking, for the
// tests and for devices that have no system identity (a simulated player's flash file).
ClaimResult ClaimLockFile(const std::string& folder, std::string_view identity,
                          std::unique_ptr<DiskClaim>& claim, std::string& error);

// Claims the real disk that `deviceName` names ("/dev/sdb", "G:", "\\.\G:"): its lock file in
// DiskLockFolder() and its exclusive open. Claimed with a null claim when the name names no disk
// that can be looked at: the open that follows fails and says why in its own words.
ClaimResult ClaimDisk(const std::string& deviceName, std::unique_ptr<DiskClaim>& claim,
                      std::string& error);

}  // namespace kma::platform
