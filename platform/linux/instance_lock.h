#pragma once
// Where the lock file that marks a running copy lives. Pure, for the tests.

#include <string>
#include <string_view>

namespace kma::platform {

// A file name made of `name`: letters, digits, '.', '-' and '_' stay, anything else becomes '_'.
std::string LockFileStem(std::string_view name);

// The lock file for the mark `name`: "<runtimeDir>/<stem>.lock" when the session has a runtime
// folder (XDG_RUNTIME_DIR, which only counts when absolute), else "/tmp/<stem>-<uid>.lock", one
// per user.
std::string InstanceLockPath(std::string_view name, const char* runtimeDir, unsigned uid);

}  // namespace kma::platform
