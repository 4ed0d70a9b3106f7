#pragma once
// Deletes a registry key below HKEY_LOCAL_MACHINE together with every key below it. The system
// deletes only keys without sub-keys, so the tree is walked and deleted from the bottom up.

#include <cstdint>
#include <string>

#include "platform/registry.h"

namespace kma::remover {

inline constexpr int MAX_TREE_DEPTH = 512;
inline constexpr std::int64_t MAX_TREE_KEYS = 1'000'000;

// Deletes the key at path (from HKEY_LOCAL_MACHINE) and everything below it: each sub-tree
// completely, in the system's enumeration order, then the key itself. A key that does not exist
// is left so. When a key cannot be opened or a sub-key name cannot be read, that key and
// everything below it stay, and so do the keys above it. So does a key deeper than
// MAX_TREE_DEPTH below `path` (the system's own limit on nesting; deeper, the walk would be
// going round through a symbolic link), and the rest of a tree once MAX_TREE_KEYS keys have
// been visited. Nothing is reported.
void DeleteRegistryTree(platform::MachineRegistry& registry, const std::string& path);

}  // namespace kma::remover
