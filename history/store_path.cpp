#include "history/store_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kma::history {

bool CheckStoreFile(const std::string& path, std::string& error) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    error = "cannot look at the history file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISREG(info.st_mode)) return true;
  error = "the history file " + path + " is " +
          (S_ISLNK(info.st_mode)   ? "a symbolic link"
           : S_ISBLK(info.st_mode) ? "a block device"
           : S_ISCHR(info.st_mode) ? "a character device"
           : S_ISDIR(info.st_mode) ? "a folder"
                                   : "not a regular file") +
          "; the history is kept only in a regular file";
  return false;
}

bool CheckFolderBelongsToRoot(const std::string& folder, std::string& error) {
  if (geteuid() != 0) return true;
  // From the top down: a folder that does not exist yet is made by root under a folder that
  // root alone can change.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    const std::string part = folder.substr(0, end);
    struct stat info {};
    if (lstat(part.c_str(), &info) != 0) {
      if (errno == ENOENT) return true;
      error = "cannot look at " + part + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISLNK(info.st_mode) || !S_ISDIR(info.st_mode) || info.st_uid != 0) {
      error = part + (S_ISLNK(info.st_mode)    ? " is a symbolic link"
                      : !S_ISDIR(info.st_mode) ? " is not a folder"
                                               : " belongs to user " + std::to_string(info.st_uid));
      return false;
    }
    if (end == std::string::npos) return true;
  }
}

}  // namespace kma::history
