#include "platform/user_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kma::platform {
namespace {

// write() may take only part of the text, so the loop goes on from what is done, and an
// interrupted call is tried again. Empty text succeeds without a write.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// A path that does not exist counts as success and leaves the facts at their defaults; other lstat
// failures are errors.
bool LookAtPath(const std::string& path, PathFacts& facts, std::string& error) {
  facts = {};
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    error = std::strerror(errno);
    return false;
  }
  facts.kind = S_ISREG(info.st_mode)   ? PathKind::File
               : S_ISDIR(info.st_mode) ? PathKind::Folder
               : S_ISLNK(info.st_mode) ? PathKind::Link
               : S_ISBLK(info.st_mode) ? PathKind::BlockDevice
               : S_ISCHR(info.st_mode) ? PathKind::CharacterDevice
                                       : PathKind::Other;
  facts.owner = info.st_uid;
  return true;
}

bool RunsAsSuperUser() {
  return geteuid() == 0;
}

bool MakeUserFolder(const std::string& folder, std::string& error) {
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot make " + folder + ": " + std::strerror(errno);
    return false;
  }
  // EEXIST from mkdir says only that something has the name, so it must turn out to be a real
  // folder owned by the effective user, not a link to one.
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
    error = folder + " is not a folder of this user's";
    return false;
  }
  return true;
}

bool WriteNewFileWhole(const std::string& file, const std::string& text, std::string& error) {
  const std::size_t slash = file.rfind('/');
  const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
  const std::string partial =
      file.substr(0, nameAt) + "." + file.substr(nameAt) + "." + std::to_string(getpid());
  const int fd = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write " + partial + ": " + std::strerror(errno);
    return false;
  }
  const bool written = WriteAll(fd, text) && fsync(fd) == 0;
  const int writeErrno = errno;
  close(fd);
  // link() rather than rename(): a file that is there already is kept as it was.
  if (!written || (link(partial.c_str(), file.c_str()) != 0 && errno != EEXIST)) {
    error = "cannot write " + file + ": " + std::strerror(written ? errno : writeErrno);
    unlink(partial.c_str());
    return false;
  }
  unlink(partial.c_str());
  // The new name is on the disk too, not only the file's bytes: a record that waits here survives
  // a power cut from now on.
  const int folder =
      open(nameAt == 0 ? "." : file.substr(0, nameAt).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    fsync(folder);
    close(folder);
  }
  return true;
}

bool ReadFileNoLink(const std::string& file, std::size_t limit, std::string& text,
                    std::string& error) {
  text.clear();
  const int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot read " + file + ": " + std::strerror(errno);
    return false;
  }
  char buffer[4096];
  ssize_t n;
  // The limit is tested between chunks, so the text can pass it: with 5000, two full chunks give
  // 8192 bytes.
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < limit) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  const int readErrno = errno;
  close(fd);
  if (n < 0) {
    error = std::strerror(readErrno);
    return false;
  }
  return true;
}

void RemoveUserFile(const std::string& file) {
  unlink(file.c_str());
}

std::string UserStateFolder(std::string& error) {
  // Relative values are to be ignored, as the XDG base directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state && state[0] == '/') {
    folder = state;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
      error = "neither XDG_STATE_HOME nor HOME is set";
      return {};
    }
    folder = std::string(home) + "/.local/state";
  }
  return folder + "/kma2700";
}

char PathSeparator() {
  return '/';
}

}  // namespace kma::platform
