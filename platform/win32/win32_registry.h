#pragma once
// Keys below HKEY_LOCAL_MACHINE through the wide registry functions, in the 32-bit view.

#include "platform/registry.h"

namespace kma::platform::win32 {

class Win32MachineRegistry final : public MachineRegistry {
 public:
  std::unique_ptr<RegistryKey> OpenKey(const std::string& path) override;
  bool DeleteKey(const std::string& path) override;
};

}  // namespace kma::platform::win32
