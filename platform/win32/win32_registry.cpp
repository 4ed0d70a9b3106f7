#include "platform/win32/win32_registry.h"

#include <windows.h>

#include "platform/win32/utf16_text.h"

namespace kma::platform::win32 {
namespace {

// The player's setup is a 32-bit program, so on 64-bit Windows its keys under SOFTWARE lie in
// the 32-bit view. The flag is ignored on 32-bit Windows and changes nothing for shared keys.
constexpr REGSAM REGISTRY_VIEW = KEY_WOW64_32KEY;

// Key names have at most 255 characters; the buffer grows should a system allow longer ones.
constexpr DWORD INITIAL_NAME_UNITS = 256;
constexpr DWORD MAX_NAME_UNITS = 32768;

class Win32RegistryKey final : public RegistryKey {
 public:
  explicit Win32RegistryKey(HKEY key) : key_(key) {}
  ~Win32RegistryKey() override { RegCloseKey(key_); }
  Win32RegistryKey(const Win32RegistryKey&) = delete;
  Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

  std::optional<std::uint32_t> SubKeyCount() override {
    DWORD count = 0;
    if (RegQueryInfoKeyW(key_, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    return count;
  }

  std::optional<std::string> SubKeyName(std::uint32_t index) override {
    for (DWORD units = INITIAL_NAME_UNITS; units <= MAX_NAME_UNITS; units *= 2) {
      std::wstring name(units, L'\0');
      DWORD length = units;
      const LONG result =
          RegEnumKeyExW(key_, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (result == ERROR_SUCCESS) {
        name.resize(length);
        return Narrow(name);
      }
      if (result != ERROR_MORE_DATA) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

 private:
  HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32MachineRegistry::OpenKey(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Widen(path).c_str(), 0, KEY_READ | REGISTRY_VIEW, &key) !=
      ERROR_SUCCESS) {
    return nullptr;
  }
  return std::make_unique<Win32RegistryKey>(key);
}

bool Win32MachineRegistry::DeleteKey(const std::string& path) {
  return RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Widen(path).c_str(), REGISTRY_VIEW, 0) ==
         ERROR_SUCCESS;
}

}  // namespace kma::platform::win32
