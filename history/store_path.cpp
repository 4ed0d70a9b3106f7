/*
 * Both checks look at a path without opening it, put a reason in `error` only when they refuse,
 * and answer true for what does not exist yet. One judges the file itself; the other walks the
 * folders above it and matters only to root.
 */
#include "history/store_path.h"

#include "platform/user_files.h"

namespace kma::history {

bool CheckStoreFile(const std::string& path, std::string& error) {
  platform::PathFacts facts;
  std::string lookError;
  if (!platform::LookAtPath(path, facts, lookError)) {
    error = "cannot look at the history file " + path + ": " + lookError;
    return false;
  }
  using platform::PathKind;
  // Missing passes because a writing store makes the file itself.
  if (facts.kind == PathKind::Missing || facts.kind == PathKind::File) return true;
  error = "the history file " + path + " is " +
          (facts.kind == PathKind::Link              ? "a symbolic link"
           : facts.kind == PathKind::BlockDevice     ? "a block device"
           : facts.kind == PathKind::CharacterDevice ? "a character device"
           : facts.kind == PathKind::Folder          ? "a folder"
                                                     : "not a regular file") +
          "; the history is kept only in a regular file";
  return false;
}

bool CheckFolderBelongsToRoot(const std::string& folder, std::string& error) {
  if (!platform::RunsAsSuperUser()) return true;
  // From the top down: a folder that does not exist yet is made by root under a folder that
  // root alone can change.
  for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    // The search starts at 1 to skip the leading slash: "/var/lib/kma" gives "/var", "/var/lib",
    // then, with `end` at npos, the whole path.
    const std::string part = folder.substr(0, end);
    platform::PathFacts facts;
    std::string lookError;
    if (!platform::LookAtPath(part, facts, lookError)) {
      error = "cannot look at " + part + ": " + lookError;
      return false;
    }
    using platform::PathKind;
    // Nothing can exist below a missing folder, so the walk ends here.
    if (facts.kind == PathKind::Missing) return true;
    // The kind is tested before the owner, so a link is refused even when root owns it.
    if (facts.kind != PathKind::Folder || facts.owner != 0) {
      error = part + (facts.kind == PathKind::Link ? " is a symbolic link"
                      : facts.kind != PathKind::Folder
                          ? " is not a folder"
                          : " belongs to user " + std::to_string(facts.owner));
      return false;
    }
    if (end == std::string::npos) return true;
  }
}

}  // namespace kma::history
