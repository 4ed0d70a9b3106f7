#include "platform/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/linux/instance_lock.h"

namespace kma::platform {
namespace {

// The lock belongs to the open file, so the system drops it when the process ends, however
// it ends. The file itself stays, empty; its presence means nothing.
class FileLockMark final : public InstanceMark {
 public:
  explicit FileLockMark(int fd) : fd_(fd) {}
  ~FileLockMark() override { ::close(fd_); }
  FileLockMark(const FileLockMark&) = delete;
  FileLockMark& operator=(const FileLockMark&) = delete;

 private:
  int fd_;
};

std::string SystemText(int err) {
  return std::generic_category().message(err);
}

// Closes a descriptor at the end of a scope unless it was handed on.
struct FdCloser {
  int fd = -1;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// A folder where only this user can make or change anything: a real folder, not a link,
// owned by the user, mode 0700.
bool IsPrivateFolder(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

// Opens the folder that holds the marks, never through a link. The session's runtime folder
// when it is the user's own and private (under `sudo -E` or `su` it can be another user's,
// where a lock of this user's would keep that user out); else the user's private folder in
// /tmp, made when missing. -1 with a message when neither can be had safely.
int OpenMarkFolder(std::string& folder, std::string& error) {
  constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  struct stat info {};
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (runtimeDir && runtimeDir[0] == '/') {
    const int fd = ::open(runtimeDir, kFlags);
    if (fd >= 0 && ::fstat(fd, &info) == 0 && IsPrivateFolder(info)) {
      folder = runtimeDir;
      return fd;
    }
    if (fd >= 0) ::close(fd);
  }
  folder = PrivateMarkFolder(::geteuid());
  const bool made = ::mkdir(folder.c_str(), 0700) == 0;
  const int fd = ::open(folder.c_str(), kFlags);
  if (fd < 0) {
    error = "cannot open the folder " + folder + ": " + SystemText(errno);
    return -1;
  }
  // A folder just made takes 0700 whatever the umask left of it.
  if (made && ::fstat(fd, &info) == 0 && info.st_uid == ::geteuid()) ::fchmod(fd, 0700);
  if (::fstat(fd, &info) != 0 || !IsPrivateFolder(info)) {
    ::close(fd);
    error = "the folder " + folder + " is not a private folder of this user";
    return -1;
  }
  return fd;
}

}  // namespace

std::string LockFileStem(std::string_view name) {
  std::string stem;
  for (char c : name) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '.' || c == '-' || c == '_';
    stem += kept ? c : '_';
  }
  return stem.empty() ? std::string("instance") : stem;
}

std::string PrivateMarkFolder(unsigned uid) {
  return "/tmp/kma2700-" + std::to_string(uid);
}

std::string InstanceLockPath(std::string_view name, const std::string& folder) {
  return folder + "/" + LockFileStem(name) + ".lock";
}

InstanceClaim ClaimSingleInstance(const std::string& name, std::unique_ptr<InstanceMark>& mark,
                                  std::string& error) {
  std::string folder;
  FdCloser dir{OpenMarkFolder(folder, error)};
  if (dir.fd < 0) return InstanceClaim::Failed;
  const std::string path = InstanceLockPath(name, folder);
  const std::string file = LockFileStem(name) + ".lock";
  // No link followed, no FIFO waited on, never truncated: the folder is private, but what is
  // in it is checked all the same before it is locked.
  FdCloser lock{
      ::openat(dir.fd, file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600)};
  if (lock.fd < 0) {
    error = "cannot make the lock file " + path + ": " + SystemText(errno);
    return InstanceClaim::Failed;
  }
  struct stat info {};
  if (::fstat(lock.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid() ||
      info.st_nlink != 1) {
    error = "the lock file " + path + " is not a file of this user alone";
    return InstanceClaim::Failed;
  }
  if (::flock(lock.fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    if (err == EWOULDBLOCK) return InstanceClaim::AlreadyRunning;
    error = "cannot lock " + path + ": " + SystemText(err);
    return InstanceClaim::Failed;
  }
  // Nothing is written into it: the lock is all it is for.
  mark = std::make_unique<FileLockMark>(lock.fd);
  lock.fd = -1;
  return InstanceClaim::Acquired;
}

}  // namespace kma::platform
