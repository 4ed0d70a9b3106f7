#include "remover/registry_purge.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kma::remover {

namespace {

// `budget`: how many more keys the walk may visit.
void DeleteTree(platform::MachineRegistry& registry, const std::string& path, int depth,
                std::int64_t& budget) {
  if (depth > MAX_TREE_DEPTH || budget <= 0) return;
  --budget;
  {
    const std::unique_ptr<platform::RegistryKey> key = registry.OpenKey(path);
    if (!key) {
      return;
    }
    const std::optional<std::uint32_t> count = key->SubKeyCount();
    if (!count || *count > budget) {
      return;
    }
    // All names are read before anything is deleted: deleting a sub-key would shift the
    // indices of the ones after it.
    std::vector<std::string> names;
    for (std::uint32_t index = 0; index < *count; ++index) {
      std::optional<std::string> name = key->SubKeyName(index);
      if (!name) {
        return;
      }
      names.push_back(std::move(*name));
    }
    for (const std::string& name : names) {
      DeleteTree(registry, path + '\\' + name, depth + 1, budget);
    }
  }  // The key is closed before it is deleted.
  // A refused deletion leaves the key, and with it the keys above; nothing is reported.
  registry.DeleteKey(path);
}

}  // namespace

void DeleteRegistryTree(platform::MachineRegistry& registry, const std::string& path) {
  std::int64_t budget = MAX_TREE_KEYS;
  DeleteTree(registry, path, 0, budget);
}

}  // namespace kma::remover
