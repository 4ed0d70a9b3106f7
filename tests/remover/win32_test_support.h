#pragma once
// Helpers of the tests that run under wine against the real system: registry keys in either
// view, root-enumerated devices made with SetupAPI, files.

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <string>
#include <vector>

namespace kma::remover::testing {

// The view the Remover works in, and the other one.
inline constexpr REGSAM VIEW_32 = KEY_WOW64_32KEY;
inline constexpr REGSAM VIEW_64 = KEY_WOW64_64KEY;

// Creates the key (and any missing parents) below HKEY_LOCAL_MACHINE. False on failure.
bool CreateMachineKey(const std::wstring& path, REGSAM view);
bool SetMachineValue(const std::wstring& path, REGSAM view, const std::wstring& name,
                     const std::wstring& data);
bool MachineKeyExists(const std::wstring& path, REGSAM view);
// The value's text, or "<missing>".
std::wstring MachineValue(const std::wstring& path, REGSAM view, const std::wstring& name);
// Deletes the key and everything below it, if present.
void DeleteMachineTree(const std::wstring& path, REGSAM view);
// Paths of every key below HKEY_LOCAL_MACHINE\root in the given view, sorted.
std::vector<std::wstring> MachineKeyPaths(const std::wstring& root, REGSAM view);

// The made-up device class of the test devices, and their enumerator name under ROOT.
extern const GUID TEST_DEVICE_CLASS;
inline constexpr wchar_t TEST_DEVICE_NAME[] = L"KMAREMOVERTEST";

// A registered root-enumerated device with these hardware IDs (none: no property at all).
// Returns its instance ID, empty on failure.
std::wstring CreateRootDevice(const std::vector<std::wstring>& hardwareIds);

struct ListedDevice {
  std::wstring instanceId;
  std::vector<std::wstring> hardwareIds;
};
// Every device of every class, in the system's order.
std::vector<ListedDevice> ListDevices();
// Removes every device made by CreateRootDevice.
void RemoveTestDevices();

// Writes bytes to the file, replacing it. False on failure.
bool WriteFileBytes(const std::wstring& path, const std::string& bytes);

}  // namespace kma::remover::testing
