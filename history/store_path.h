#pragma once
// Where the history may be kept: checks on the paths of the SQLite file and its folder, so that
// a store never writes through a link or over something that is not a file of the user's.

#include <string>

namespace kma::history {

// True when `path` names a regular file or nothing yet. False with the reason for anything
// else: a symbolic link, a device, a folder, a pipe.
bool CheckStoreFile(const std::string& path, std::string& error);

// For a program run as root: true when every folder on the way to `folder` that exists is a
// real folder (not a link) owned by root, so that no other user can swap a part of it. False
// with the reason otherwise. Always true for other users.
bool CheckFolderBelongsToRoot(const std::string& folder, std::string& error);

}  // namespace kma::history
