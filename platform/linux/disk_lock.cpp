// Disk claims on Linux: an O_EXCL open of the disk's block device, which the kernel grants to one
// opener at a time and refuses while the disk is mounted. No lock file: a file in a shared folder
// could be held by any user who may read it, and so keep every program of ours from the disk.

#include "platform/disk_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/volume_table.h"

namespace kma::platform {
namespace {

// The descriptor closed with the claim; the kernel ends the exclusive open with it.
class FdClaim final : public DiskClaim {
 public:
  explicit FdClaim(int fd) : fd_(fd) {}
  ~FdClaim() override { ::close(fd_); }
  FdClaim(const FdClaim&) = delete;
  FdClaim& operator=(const FdClaim&) = delete;

 private:
  int fd_;
};

}  // namespace

ClaimResult ClaimDisk(const DeviceName& deviceName, std::unique_ptr<DiskClaim>& claim,
                      std::string& error) {
  claim.reset();
  const std::string path = deviceName.kind == DeviceNameKind::DriveLetter
                               ? disks::ProcessVolumeTable()->DevicePath(deviceName.letter)
                               : deviceName.text;
  struct stat node {};
  // An sg node or anything else is for the open to judge: the pass-through opens an sg node
  // exclusively itself.
  if (path.empty() || ::stat(path.c_str(), &node) != 0 || !S_ISBLK(node.st_mode)) {
    return ClaimResult::Claimed;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0 && errno == EBUSY) {
    error = path +
            " is in use by another program, or mounted. Unmount its file system first (eject "
            "it in the file manager, or umount " +
            path + "1), then try again";
    return ClaimResult::InUse;
  }
  // Any other refusal (no right to read the disk) is the open's to tell.
  if (fd >= 0) claim = std::make_unique<FdClaim>(fd);
  return ClaimResult::Claimed;
}

}  // namespace kma::platform
