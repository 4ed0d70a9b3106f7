#pragma once
// Keys below HKEY_LOCAL_MACHINE, named by their path from it with components separated by '\'
// ("SOFTWARE\\Vendor\\Product"). Paths and names are UTF-8 and have no length limit of their
// own. On 64-bit Windows the keys are those a 32-bit program sees: the player's setup is a
// 32-bit program and wrote its keys in that view.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kma::platform {

// One opened key. Destroying it closes the key.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;

  // Number of direct sub-keys, or nothing when the system cannot say.
  virtual std::optional<std::uint32_t> SubKeyCount() = 0;

  // Name of the direct sub-key at index, in the system's enumeration order, however long.
  // Nothing when it cannot be read, including for an index past the last sub-key.
  virtual std::optional<std::string> SubKeyName(std::uint32_t index) = 0;
};

class MachineRegistry {
 public:
  virtual ~MachineRegistry() = default;

  // Opens the existing key at path for reading. Null when it does not exist or cannot be
  // opened; a missing key is never created.
  virtual std::unique_ptr<RegistryKey> OpenKey(const std::string& path) = 0;

  // Deletes the key at path, which must have no sub-keys left. False when the system refuses.
  virtual bool DeleteKey(const std::string& path) = 0;
};

}  // namespace kma::platform
