// Disk claims on Linux: flock on a lock file in a folder shared by every user, and an O_EXCL
// open of the disk's block device, which the kernel grants to one opener at a time and refuses
// while the disk is mounted.

#include "platform/disk_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>

#include "platform/linux/drive_names.h"
#include "platform/linux/volume_table.h"

namespace kma::platform {
namespace {

constexpr const char* kSharedLockFolder = "/run/lock/kma2700";
constexpr const char* kFallbackLockFolder = "/tmp/kma2700-locks";
// Everybody may add lock files; the sticky bit keeps each user's files their own.
constexpr mode_t kFolderMode = 01777;
// Readable by everybody: flock needs only a descriptor, and any user may lock the disk.
constexpr mode_t kFileMode = 0644;

std::string SystemText(int err) {
  return std::generic_category().message(err);
}

// A descriptor closed with the claim; the kernel drops the lock or the exclusive open with it.
class FdClaim final : public DiskClaim {
 public:
  explicit FdClaim(int fd) : fd_(fd) {}
  ~FdClaim() override { ::close(fd_); }
  FdClaim(const FdClaim&) = delete;
  FdClaim& operator=(const FdClaim&) = delete;

 private:
  int fd_;
};

class ChainedClaim final : public DiskClaim {
 public:
  ChainedClaim(std::unique_ptr<DiskClaim> first, std::unique_ptr<DiskClaim> second)
      : first_(std::move(first)), second_(std::move(second)) {}

 private:
  std::unique_ptr<DiskClaim> first_;
  std::unique_ptr<DiskClaim> second_;
};

bool MakeFolder(const std::string& folder, std::string& error) {
  if (::mkdir(folder.c_str(), kFolderMode) == 0) {
    // The umask took bits away; everybody's programs must be able to add their files.
    if (::chmod(folder.c_str(), kFolderMode) != 0) {
      error = "cannot open the lock folder " + folder + " to everybody: " + SystemText(errno);
      return false;
    }
    return true;
  }
  const int err = errno;
  struct stat info {};
  if (err == EEXIST && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return true;
  error = "cannot make the lock folder " + folder + ": " + SystemText(err);
  return false;
}

// Opens the lock file, making it when it is missing. Without O_CREAT on an existing file, so that
// a file another user made in the shared folder still opens where the system protects such files.
int OpenLockFile(const std::string& path, std::string& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENOENT) break;
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd >= 0) {
      [[maybe_unused]] const int changed = ::fchmod(fd, kFileMode);  // past the umask
      return fd;
    }
    if (errno != EEXIST) break;  // made by another program just now: open that one
  }
  error = "cannot open the lock file " + path + ": " + SystemText(errno);
  return -1;
}

// The disk's identity: the SCSI address of the device behind the node ("6:0:0:0"), which the
// block device and its sg node share; else the node's own numbers.
std::string IdentityOf(const struct stat& node) {
  const bool block = S_ISBLK(node.st_mode);
  const std::string numbers =
      std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
  const std::string link =
      std::string("/sys/dev/") + (block ? "block/" : "char/") + numbers + "/device";
  char resolved[PATH_MAX];
  if (::realpath(link.c_str(), resolved)) {
    std::string path = resolved;
    return "scsi-" + path.substr(path.find_last_of('/') + 1);
  }
  return std::string(block ? "block-" : "char-") + numbers;
}

}  // namespace

std::string DiskLockFolder() {
  struct stat info {};
  if (::stat("/run/lock", &info) == 0 && S_ISDIR(info.st_mode)) return kSharedLockFolder;
  return kFallbackLockFolder;
}

ClaimResult ClaimLockFile(const std::string& folder, std::string_view identity,
                          std::unique_ptr<DiskClaim>& claim, std::string& error) {
  if (!MakeFolder(folder, error)) return ClaimResult::Failed;
  const std::string path = folder + "/" + DiskLockName(identity);
  const int fd = OpenLockFile(path, error);
  if (fd < 0) return ClaimResult::Failed;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) {
      error = "in use by another program (" + path + " is locked)";
      return ClaimResult::InUse;
    }
    error = "cannot lock " + path + ": " + SystemText(err);
    return ClaimResult::Failed;
  }
  claim = std::make_unique<FdClaim>(fd);
  return ClaimResult::Claimed;
}

ClaimResult ClaimDisk(const std::string& deviceName, std::unique_ptr<DiskClaim>& claim,
                      std::string& error) {
  claim.reset();
  std::string path = deviceName;
  if (const auto letter = DriveLetterOfName(deviceName)) {
    path = disks::ProcessVolumeTable()->DevicePath(*letter);
  }
  struct stat node {};
  if (path.empty() || ::stat(path.c_str(), &node) != 0 ||
      !(S_ISBLK(node.st_mode) || S_ISCHR(node.st_mode))) {
    return ClaimResult::Claimed;  // the open names the fault
  }
  std::unique_ptr<DiskClaim> lock;
  const ClaimResult locked = ClaimLockFile(DiskLockFolder(), IdentityOf(node), lock, error);
  if (locked != ClaimResult::Claimed) {
    error = path + ": " + error;
    return locked;
  }
  // The block device alone: O_EXCL on an sg node would keep out this program's own open too.
  if (S_ISBLK(node.st_mode)) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_EXCL | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 && errno == EBUSY) {
      error = path +
              " is in use: mounted, or opened for itself by another program. Unmount its file "
              "system first (eject it in the file manager, or umount " +
              path + "1), then try again";
      return ClaimResult::InUse;
    }
    // Any other refusal (no right to read the disk) is the open's to tell.
    if (fd >= 0) {
      claim = std::make_unique<ChainedClaim>(std::move(lock), std::make_unique<FdClaim>(fd));
      return ClaimResult::Claimed;
    }
  }
  claim = std::move(lock);
  return ClaimResult::Claimed;
}

}  // namespace kma::platform
