#pragma once
// The whole uninstall step, in its order: find Remove.ini, remove the player's devices, delete
// the configured registry key trees.

#include <optional>
#include <string>

#include "remover/remover_system.h"

namespace kma::remover {

enum class JobOutcome {
  Done,              // Remove.ini was read and acted on; failures on the way are not reported
  RemoveIniMissing,  // Remove.ini could not be opened; nothing else was read or changed
};

// The path of Remove.ini when it exists and opens for reading; nothing otherwise, also when the
// system reports no Windows directory.
std::optional<std::string> LocateRemoveIni(RemoverSystem& system);

// Locates Remove.ini, reads the device name and the two hardware-ID prefixes and removes the
// matching devices, then reads the key count and deletes each configured key tree in turn,
// reading each path only after the previous tree is gone. Empty paths are skipped, and so are
// the settings that can only be a mistake (remover/setting_guard.h), each with a line on
// standard output. The caller tells the user about a missing file.
JobOutcome RunRemoverJob(RemoverSystem& system);

}  // namespace kma::remover
