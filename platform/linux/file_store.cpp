#include "platform/file_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/output_files.h"

namespace kma::platform {
namespace {

std::string SystemText(int err) {
  return std::generic_category().message(err);
}

// The folder part of a path, for the fsync that makes a rename durable.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The lock goes with the descriptor.
class FdLock final : public FileLock {
 public:
  explicit FdLock(int fd) : fd_(fd) {}
  ~FdLock() override { ::close(fd_); }
  FdLock(const FdLock&) = delete;
  FdLock& operator=(const FdLock&) = delete;

 private:
  int fd_;
};

class RenamedReplacement final : public FileReplacement {
 public:
  RenamedReplacement(std::string path, std::string partial, int fd)
      : path_(std::move(path)), partial_(std::move(partial)), fd_(fd) {}
  ~RenamedReplacement() override {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(partial_.c_str());
  }
  RenamedReplacement(const RenamedReplacement&) = delete;
  RenamedReplacement& operator=(const RenamedReplacement&) = delete;

  bool Write(const void* data, std::size_t size, std::string& error) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t written = ::write(fd_, bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        const int err = written < 0 ? errno : EIO;
        error = "cannot write " + partial_ + ": " + SystemText(err);
        return false;
      }
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  void TakeLock(std::unique_ptr<FileLock> lock) override { lock_ = std::move(lock); }

  bool Commit(std::string& error) override {
    // The replaced file's mode and owner stay; a new file takes the usual mode under the umask.
    struct stat old {};
    if (::stat(path_.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      if (::fchmod(fd_, old.st_mode & 07777) != 0) {
        const int err = errno;
        error = "cannot give " + partial_ + " the mode of " + path_ + ": " + SystemText(err);
        return false;
      }
      if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        // Only root may give a file away; for anyone else the new file is theirs.
        [[maybe_unused]] const int ignored = ::fchown(fd_, old.st_uid, old.st_gid);
        if (::fchmod(fd_, old.st_mode & 07777) != 0) {  // fchown clears set-id bits
          const int err = errno;
          error = "cannot give " + partial_ + " the mode of " + path_ + ": " + SystemText(err);
          return false;
        }
      }
    }
    if (::fsync(fd_) != 0) {
      const int err = errno;
      error = "cannot write " + partial_ + " through to the disk: " + SystemText(err);
      return false;
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      const int err = errno;
      error = "cannot write " + partial_ + ": " + SystemText(err);
      return false;
    }
    // What the path names now: the rename replaces a plain file of the caller's or nothing,
    // never a device node, a FIFO or a folder put there while the content was written.
    if (std::string refused; !MayReplaceOutput(path_, refused)) {
      error = "cannot replace it: " + refused;
      return false;
    }
    if (::rename(partial_.c_str(), path_.c_str()) != 0) {
      const int err = errno;
      error = "cannot replace it: " + SystemText(err);
      return false;
    }
    committed_ = true;
    lock_.reset();  // the old content's lock: the new content is in place
    // The rename itself reaches the disk with the folder.
    const int folder = ::open(FolderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
      ::fsync(folder);
      ::close(folder);
    }
    return true;
  }

 private:
  std::string path_;
  std::string partial_;
  int fd_;
  bool committed_ = false;
  std::unique_ptr<FileLock> lock_;
};

int MakeExclusively(const std::string& path) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
}

}  // namespace

FileLockClaim LockFileItself(const std::string& path, FileLockMode mode,
                             std::unique_ptr<FileLock>& lock, std::string& error) {
  const bool forWriting = mode == FileLockMode::Write;
  // An open file description lock, not flock, on a descriptor open for writing whatever the
  // lock: a lock for reading keeps writers out too, so only a user who may change the file can
  // keep others from it. Without O_NONBLOCK a FIFO planted in its place would hold the open
  // forever.
  const int access = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  // The holder's save renames new content over the file; a lock taken on the old content just
  // before that is taken again on what the path names now.
  constexpr int kTries = 8;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    int fd = ::open(path.c_str(), access);
    if (fd < 0 && errno == ENOENT) {
      if (!forWriting) return FileLockClaim::Missing;
      fd = ::open(path.c_str(), access | O_CREAT | O_EXCL, 0666);
      if (fd < 0 && errno == EEXIST) continue;  // made by another program just now
    }
    if (fd < 0) {
      const int err = errno;
      error = err == ELOOP ? "it is a link" : "cannot open it: " + SystemText(err);
      return FileLockClaim::Failed;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      error = "it is not a plain file";
      return FileLockClaim::Failed;
    }
    struct flock range {};
    range.l_type = forWriting ? F_WRLCK : F_RDLCK;
    range.l_whence = SEEK_SET;  // from the start to past any end the file will have
    if (::fcntl(fd, F_OFD_SETLK, &range) != 0) {
      const int err = errno;
      ::close(fd);
      if (err == EAGAIN || err == EACCES) return FileLockClaim::Busy;
      error = "cannot lock it: " + SystemText(err);
      return FileLockClaim::Failed;
    }
    struct stat named {};
    if (::lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
        named.st_ino == opened.st_ino) {
      lock = std::make_unique<FdLock>(fd);
      return FileLockClaim::Acquired;
    }
    ::close(fd);
  }
  error = "it was replaced again and again while it was being locked";
  return FileLockClaim::Failed;
}

bool IsFifoWithoutReader(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) return false;
  // Without a reader a non-blocking open for writing fails at once with ENXIO.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    ::close(fd);
    return false;
  }
  return errno == ENXIO;
}

std::string ReplacementFilePath(const std::string& path) {
  return path + ".partial";
}

std::unique_ptr<FileReplacement> BeginFileReplacement(const std::string& given,
                                                      std::string& error) {
  // An output's rules: a plain file of the caller's or nothing, links followed only where safe.
  OutputPlace place;
  if (std::string refused; !FindOutputPlace(given, place, refused)) {
    error = "cannot replace it: " + refused;
    return nullptr;
  }
  const std::string& path = place.path;
  const std::string partial = ReplacementFilePath(path);
  int fd = MakeExclusively(partial);
  if (fd < 0 && errno == EEXIST) {
    // Left by a killed run, or planted: either way removed (a link goes, not its target) and
    // made anew.
    ::unlink(partial.c_str());
    fd = MakeExclusively(partial);
  }
  if (fd < 0) {
    const int err = errno;
    error = "cannot make " + partial + ": " + SystemText(err);
    return nullptr;
  }
  return std::make_unique<RenamedReplacement>(path, partial, fd);
}

}  // namespace kma::platform
