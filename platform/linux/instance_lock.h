#pragma once
// Where the lock file that marks a running copy lives. Pure, for the tests.

#include <string>
#include <string_view>

namespace kma::platform {

// A file name made of `name`: letters, digits, '.', '-' and '_' stay, anything else becomes '_'.
std::string LockFileStem(std::string_view name);

// The folder that holds the marks when the session's runtime folder cannot: "/tmp/kma2700-<uid>",
// one per user, made by that user with mode 0700.
std::string PrivateMarkFolder(unsigned uid);

// The lock file for the mark `name` in `folder`: "<folder>/<stem>.lock".
std::string InstanceLockPath(std::string_view name, const std::string& folder);

}  // namespace kma::platform
