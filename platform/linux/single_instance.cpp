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
// it ends. The file itself stays; its presence means nothing.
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

std::string InstanceLockPath(std::string_view name, const char* runtimeDir, unsigned uid) {
  if (runtimeDir && runtimeDir[0] == '/') {
    return std::string(runtimeDir) + "/" + LockFileStem(name) + ".lock";
  }
  return "/tmp/" + LockFileStem(name) + "-" + std::to_string(uid) + ".lock";
}

InstanceClaim ClaimSingleInstance(const std::string& name, std::unique_ptr<InstanceMark>& mark,
                                  std::string& error) {
  // The session's runtime folder only when it is this user's own: under `sudo -E` or `su` it
  // can be another user's, where a lock of this user's would keep that user out.
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  struct stat folder {};
  if (runtimeDir && (::stat(runtimeDir, &folder) != 0 || !S_ISDIR(folder.st_mode) ||
                     folder.st_uid != ::geteuid())) {
    runtimeDir = nullptr;
  }
  const std::string path = InstanceLockPath(name, runtimeDir, ::geteuid());
  // No links followed and the owner checked: in /tmp another user could have made the file.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot make the lock file " + path + ": " + SystemText(errno);
    return InstanceClaim::Failed;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    error = "the lock file " + path + " is not a file of this user";
    return InstanceClaim::Failed;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return InstanceClaim::AlreadyRunning;
    error = "cannot lock " + path + ": " + SystemText(err);
    return InstanceClaim::Failed;
  }
  // Who holds it, for a person looking at the file.
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, pid.data(), pid.size());
  }
  mark = std::make_unique<FileLockMark>(fd);
  return InstanceClaim::Acquired;
}

}  // namespace kma::platform
