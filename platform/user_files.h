#pragma once
// Files and folders that hold one user's own records (the run history and the records that wait
// for it): looked at and made without following links, and kept to the user. Paths are UTF-8.
// Linux: lstat, O_NOFOLLOW, owner checks and link(); Windows: reparse points refused, the user's
// profile folder's own access rules, and a move that replaces nothing.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kma::platform {

enum class PathKind : std::uint8_t {
  Missing,
  File,
  Folder,
  Link,  // a symbolic link (Linux) or any reparse point (Windows): never followed here
  BlockDevice,
  CharacterDevice,
  Other,  // a pipe, a socket
};

struct PathFacts {
  PathKind kind = PathKind::Missing;
  std::int64_t owner = -1;  // Linux: the owner's user id; -1 on Windows, which has none
};

// What `path` itself is, a link not followed. False with the reason when the system cannot tell
// (a missing path is told, as Missing).
bool LookAtPath(const std::string& path, PathFacts& facts, std::string& error);

// True when the program runs as the system's super user (root). Never on Windows, where each
// user's data folder is kept apart by the system whatever the rights of the program.
bool RunsAsSuperUser();

// Makes `folder` (its last part; the folders above it must exist) with access for this user
// alone when it is missing. True when it is then a real folder, not a link, and this user's;
// false with the reason otherwise.
bool MakeUserFolder(const std::string& folder, std::string& error);

// Writes `text` as the new file `file`, whole or not at all: into a hidden file beside it, then
// put in place under its name. A file of that name that exists already is kept as it was (and
// counts as written). False with the reason when it cannot be written.
bool WriteNewFileWhole(const std::string& file, const std::string& text, std::string& error);

// Reads `file`, never through a link, up to `limit` bytes (more is left unread). False with the
// reason when it cannot be opened or read.
bool ReadFileNoLink(const std::string& file, std::size_t limit, std::string& text,
                    std::string& error);

// Removes the file (a link itself, never what it points to); nothing when it is gone already.
void RemoveUserFile(const std::string& file);

// The folder where this system keeps the programs' own data for this user, with the project's
// folder in it: Linux $XDG_STATE_HOME/kma2700 (or ~/.local/state/kma2700 when XDG_STATE_HOME is
// unset or relative), Windows %LOCALAPPDATA%\KMA2700. Empty with the reason when the system
// does not tell where that is.
std::string UserStateFolder(std::string& error);

// The separator this system writes between the parts of a path.
char PathSeparator();

}  // namespace kma::platform
