/*
 * Decides where an output may go, refusing what is neither a plain file of the caller's nor a free
 * name, and opens it for writing. FindOutputPlace, FindOutputFolder and OpenOutputFile start with
 * Walk, which follows links itself while holding the folder it has reached open, and returns
 * folder, last name and file facts in a Walked. OpenOutputFile then opens the name relative to
 * that folder and judges the opened file once more. MayReplaceOutput skips the walk and judges
 * what a path names at that moment, for a caller about to rename over it.
 */
#include "platform/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

namespace kma::platform {
namespace {

// As many links as the kernel follows in one path.
constexpr int kMostLinks = 40;

constexpr const char* kWhatToName =
    "an output goes only to a plain file of yours or to a name not taken yet; name another";

// Owns one descriptor and closes it when destroyed; -1 means none is held. Move assignment closes
// the old one first, which is how Walk steps from folder to folder without leaking any.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  int Get() const { return fd_; }
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string SystemText(int err) {
  return std::strerror(err);
}

// Drops empty parts and "." but keeps ".." for Walk to resolve: "/a//b/./../c/" gives a, b, .., c.
// The leading slash is lost too, so the caller must remember whether the path was absolute.
std::deque<std::string> PartsOf(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(at, slash - at);
    if (!part.empty() && part != ".") parts.push_back(std::move(part));
    at = slash + 1;
  }
  return parts;
}

std::string Joined(bool absolute, const std::vector<std::string>& parts) {
  std::string path = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) path += '/';
    path += parts[i];
  }
  return path.empty() ? "." : path;
}

// What a path walked to names: the folder its last part is in, open, and that part.
struct Walked {
  // Opened with O_PATH, so it serves as a base for further lookups, not for reading. When
  // folderExists is false, it is the last folder that was found, not the parent of `name`.
  Descriptor folder;
  bool folderExists = true;  // false when a folder on the way is missing
  std::string name;          // the last part
  std::string path;          // the path as given when no link is on the way, else links followed
  bool missing = true;       // nothing has the last part's name
  struct stat info {};       // the last part, when it is there
};

std::string KindText(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a link";
  return "something else";
}

// Follows `given` part by part, never through a link the protected-symlinks rule would refuse.
bool Walk(const std::string& given, Walked& out, std::string& error) {
  if (given.empty()) {
    error = "an empty path names no file";
    return false;
  }
  bool absolute = given.front() == '/';
  std::deque<std::string> todo = PartsOf(given);
  std::vector<std::string> done;  // the folders walked, as names from the start
  bool linked = false;
  int links = 0;
  Descriptor folder(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) {
    error = "cannot look at " + given + ": " + SystemText(errno);
    return false;
  }
  auto shown = [&](const std::string& part) {
    std::vector<std::string> parts = done;
    parts.push_back(part);
    return Joined(absolute, parts);
  };
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == "..") {
      // The kernel answers ".." for the folder held, which after a link is the parent of the
      // link's target, not of the link.
      Descriptor up(::openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (up.Get() < 0) {
        error = "cannot look at " + shown(part) + ": " + SystemText(errno);
        return false;
      }
      folder = std::move(up);
      // Keeps the names in step with the descriptor. In "a/../../b" the first ".." takes "a" off,
      // the second finds nothing to take off and is kept, giving "../b". An absolute path drops it
      // there, since the root is its own parent.
      if (!done.empty() && done.back() != "..") {
        done.pop_back();
      } else if (!absolute) {
        done.push_back(part);
      }
      continue;
    }
    struct stat info {};
    if (::fstatat(folder.Get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int err = errno;
      if (err != ENOENT) {
        error = "cannot look at " + shown(part) + ": " + SystemText(err);
        return false;
      }
      // Nothing there: the rest of the path is for the caller to make (or to fail to make).
      out.folderExists = todo.empty();
      // With "new" missing in "new/sub/f", `rest` gains new, sub and f, `name` is "f" and
      // folderExists is false. OpenOutputFile refuses that; the two Find functions accept it.
      std::vector<std::string> rest = done;
      rest.push_back(part);
      rest.insert(rest.end(), todo.begin(), todo.end());
      out.name = todo.empty() ? part : todo.back();
      out.path = linked ? Joined(absolute, rest) : given;
      out.missing = true;
      out.folder = std::move(folder);
      return true;
    }
    if (S_ISLNK(info.st_mode)) {
      struct stat holder {};
      if (::fstat(folder.Get(), &holder) != 0) {
        error = "cannot look at the folder of " + shown(part) + ": " + SystemText(errno);
        return false;
      }
      // Shared means sticky and writable by others, like a folder of mode 1777. If root owns it,
      // user 1000 may follow links of user 1000 and of root, but not one of user 1001. In other
      // folders the link's owner does not matter.
      const bool shared = (holder.st_mode & S_ISVTX) && (holder.st_mode & S_IWOTH);
      if (shared && info.st_uid != ::geteuid() && info.st_uid != holder.st_uid) {
        error = shown(part) + " is a link of user " + std::to_string(info.st_uid) +
                " in the shared folder " + Joined(absolute, done) +
                ", where a link is followed only when it is yours or the folder owner's: name "
                "the file it leads to, or remove the link";
        return false;
      }
      // Counted over the whole walk, so links that lead to each other end here: the 41st is
      // refused.
      if (++links > kMostLinks) {
        error = given + " leads through more than " + std::to_string(kMostLinks) + " links";
        return false;
      }
      // st_size is normally the target's length, but links in /proc can report 0, so 255 stands
      // in. The spare bytes show whether the target was read whole: length 3 in a buffer of 5 is,
      // while length 5 may have been cut.
      std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
      const ssize_t length = ::readlinkat(folder.Get(), part.c_str(), target.data(), target.size());
      if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) {
        error = "cannot read the link " + shown(part);
        return false;
      }
      const std::string to(target.data(), static_cast<std::size_t>(length));
      std::deque<std::string> parts = PartsOf(to);
      // With "x" left to do and a link to "d/e", the work becomes d, e, x. The link never enters
      // `done`, and a relative target goes on from `folder`, which still is the one holding the
      // link.
      todo.insert(todo.begin(), parts.begin(), parts.end());
      if (to.front() == '/') {
        Descriptor root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (root.Get() < 0) {
          error = "cannot look at /: " + SystemText(errno);
          return false;
        }
        folder = std::move(root);
        done.clear();
        absolute = true;
      }
      linked = true;
      continue;
    }
    if (todo.empty()) {
      out.name = part;
      out.path = linked ? shown(part) : given;
      out.missing = false;
      out.info = info;
      out.folder = std::move(folder);
      return true;
    }
    if (!S_ISDIR(info.st_mode)) {
      error = shown(part) + " is " + KindText(info.st_mode) + ", not a folder: " + kWhatToName;
      return false;
    }
    // O_NOFOLLOW with O_DIRECTORY makes this fail if the folder was swapped for a link or a file
    // since the look above.
    Descriptor next(
        ::openat(folder.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.Get() < 0) {
      error = "cannot look into " + shown(part) + ": " + SystemText(errno);
      return false;
    }
    folder = std::move(next);
    done.push_back(std::move(part));
  }
  // "/", "." or a path that ends in "..": a folder.
  out.path = linked ? Joined(absolute, done) : given;
  out.missing = false;
  out.name = ".";
  if (::fstat(folder.Get(), &out.info) != 0) {
    error = "cannot look at " + out.path + ": " + SystemText(errno);
    return false;
  }
  out.folder = std::move(folder);
  return true;
}

// What an output may replace: a plain file of the caller's.
bool MayReplace(const std::string& shown, const struct stat& info, int folder,
                const std::string& name, std::string& error) {
  if (S_ISREG(info.st_mode)) {
    if (info.st_uid == ::geteuid()) return true;
    // Asked only to word the message: a file of another user is refused even when the caller could
    // write it, so root too is held to its own files. AT_EACCESS asks for the effective user, the
    // one compared above.
    const bool writable = ::faccessat(folder, name.c_str(), W_OK, AT_EACCESS) == 0;
    const int err = errno;
    error = shown + " belongs to user " + std::to_string(info.st_uid) +
            (writable ? std::string() : " (" + SystemText(err) + ")") +
            ": an output replaces only a file of yours; name a new file, or one of yours";
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = shown + " is a folder, not a plain file: name a file in it";
    return false;
  }
  error = shown + " is " + KindText(info.st_mode) + ", not a plain file: " + kWhatToName;
  return false;
}

class DescriptorOutput final : public OutputFile {
 public:
  DescriptorOutput(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~DescriptorOutput() override {
    if (fd_ >= 0) ::close(fd_);
  }
  DescriptorOutput(const DescriptorOutput&) = delete;
  DescriptorOutput& operator=(const DescriptorOutput&) = delete;

  bool Write(const void* data, std::size_t size, std::string& error) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
      // A write may take only part of the bytes, so the loop goes on from where it stopped.
      // Nothing written counts as an I/O error, since trying again might never end.
      const ssize_t written = ::write(fd_, bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error = "cannot write " + path_ + ": " + SystemText(written < 0 ? errno : EIO);
        return false;
      }
      bytes += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  bool Close(std::string& error) override {
    // Forgotten before the close, so that the destructor cannot close the same number again when
    // it may belong to another file. A second Close returns true.
    const int fd = fd_;
    fd_ = -1;
    if (fd < 0 || ::close(fd) == 0) return true;
    error = "cannot write " + path_ + ": " + SystemText(errno);
    return false;
  }

 private:
  std::string path_;
  int fd_;
};

}  // namespace

bool FindOutputPlace(const std::string& path, OutputPlace& place, std::string& error) {
  // Cleared first, so that a refusal leaves no earlier answer in `place`.
  place = {};
  Walked walked;
  if (!Walk(path, walked, error)) return false;
  if (!walked.missing &&
      !MayReplace(walked.path, walked.info, walked.folder.Get(), walked.name, error)) {
    return false;
  }
  place.path = walked.path;
  place.exists = !walked.missing;
  return true;
}

bool FindOutputFolder(const std::string& path, std::string& folder, std::string& error) {
  Walked walked;
  if (!Walk(path, walked, error)) return false;
  if (!walked.missing) {
    if (!S_ISDIR(walked.info.st_mode)) {
      error = walked.path + " is " + KindText(walked.info.st_mode) +
              ", not a folder: name a folder of yours, or a name not taken yet";
      return false;
    }
    if (walked.info.st_uid != ::geteuid()) {
      error = walked.path + " is a folder of user " + std::to_string(walked.info.st_uid) +
              ": name a folder of yours, or a name not taken yet";
      return false;
    }
  }
  folder = walked.path;
  return true;
}

std::unique_ptr<OutputFile> OpenOutputFile(const std::string& path, std::string& error) {
  Walked walked;
  if (!Walk(path, walked, error)) return nullptr;
  if (!walked.folderExists) {
    error = "cannot make " + walked.path + ": " + SystemText(ENOENT);
    return nullptr;
  }
  if (!walked.missing &&
      !MayReplace(walked.path, walked.info, walked.folder.Get(), walked.name, error)) {
    return nullptr;
  }
  // Never a link, never a wait: a FIFO without a reader fails at once, one with a reader is told
  // by its type below.
  Descriptor fd(::openat(walked.folder.Get(), walked.name.c_str(),
                         O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                         0666));
  if (fd.Get() < 0) {
    const int err = errno;
    error = err == ELOOP   ? walked.path + " became a link just now: " + kWhatToName
            : err == ENXIO ? walked.path + " is a FIFO, not a plain file: " + kWhatToName
                           : "cannot write " + walked.path + ": " + SystemText(err);
    return nullptr;
  }
  struct stat opened {};
  // The name may lead to another file than the one Walk saw, so the opened file itself is judged,
  // and emptied only after that. O_TRUNC in the open would empty it before this check.
  if (::fstat(fd.Get(), &opened) != 0) {
    error = "cannot look at " + walked.path + ": " + SystemText(errno);
    return nullptr;
  }
  if (!MayReplace(walked.path, opened, walked.folder.Get(), walked.name, error)) return nullptr;
  // Non-blocking mode served the open alone; it is taken off again and the other flags stay.
  const int flags = ::fcntl(fd.Get(), F_GETFL);
  if (::ftruncate(fd.Get(), 0) != 0 || flags < 0 ||
      ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = "cannot write " + walked.path + ": " + SystemText(errno);
    return nullptr;
  }
  return std::make_unique<DescriptorOutput>(walked.path, fd.Release());
}

bool MayReplaceOutput(const std::string& path, std::string& error) {
  struct stat info {};
  // Expects a path whose links are already followed, as FindOutputPlace gives it: lstat then shows
  // a link put there since as a link, not as its target.
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    error = "cannot look at " + path + ": " + SystemText(errno);
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    error = path + " became a link: " + kWhatToName;
    return false;
  }
  // The folder serves only MayReplace's question about access: "f" gives ".", "/f" gives "/" and
  // "a/f" gives "a".
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  Descriptor held(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return MayReplace(path, info, held.Get() < 0 ? AT_FDCWD : held.Get(),
                    slash == std::string::npos ? path : path.substr(slash + 1), error);
}

}  // namespace kma::platform
