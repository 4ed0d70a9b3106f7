/*
 * Prepares and inspects the real registry, device tree and files for tests. Each registry helper
 * opens its key below HKEY_LOCAL_MACHINE in the view it is given and closes it before returning,
 * so no handle passes from one call to the next. The device helpers that look at existing devices
 * go through ForEachDevice, whose list and element are valid during the visit alone; what outlasts
 * it is copied out as text. CreateRootDevice registers devices under a fixed name and
 * RemoveTestDevices finds them by that name, so the two must keep agreeing on it.
 */
#include "tests/remover/win32_test_support.h"

#include <algorithm>
#include <functional>

namespace kma::remover::testing {

// A const at namespace scope is private to its source file unless declared extern first, so the
// header with that declaration has to be included above.
const GUID TEST_DEVICE_CLASS = {
    0x6a1e3c52, 0x4b7d, 0x4c1e, {0x9a, 0x2f, 0x27, 0x00, 0x00, 0x00, 0xe2, 0xe0}};

bool CreateMachineKey(const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  // The call opens a key that already exists, so the result is true for that too. The view is part
  // of the access mask, and options of 0 make a key that lasts until it is deleted.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

bool SetMachineValue(const std::wstring& path, REGSAM view, const std::wstring& name,
                     const std::wstring& data) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE | view, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  // The size is in bytes and includes the terminator: "kept" is 5 units, 10 bytes.
  const LONG result =
      RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                     static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

bool MachineKeyExists(const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  // A key that exists but may not be read also counts as absent here.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

std::wstring MachineValue(const std::wstring& path, REGSAM view, const std::wstring& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS) {
    return L"<missing>";
  }
  wchar_t data[512] = {};
  // One unit of the zeroed buffer is held back, which leaves 511 with the terminator. A text of
  // more than 510 characters does not fit and comes back as "<missing>", as does a value that is
  // not REG_SZ.
  DWORD size = sizeof(data) - sizeof(wchar_t);
  const LONG result = RegGetValueW(key, nullptr, name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? std::wstring(data) : std::wstring(L"<missing>");
}

void DeleteMachineTree(const std::wstring& path, REGSAM view) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS | view, &key) !=
      ERROR_SUCCESS) {
    return;
  }
  // With no sub-key named, this empties the key but leaves the key itself. It has to come first,
  // since the deletion below fails while there are sub-keys.
  RegDeleteTreeW(key, nullptr);
  RegCloseKey(key);
  // The view is passed again because this call takes the path from the top and not the handle
  // opened above.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), view, 0);
}

namespace {

// Lists each key before its descendants and appends to out, so the recursion shares one vector.
void CollectKeys(HKEY key, const std::wstring& path, std::vector<std::wstring>& out) {
  for (DWORD index = 0;; ++index) {
    wchar_t name[512];
    // The call overwrites the length with that of the name it found, so it is set anew for every
    // key. Otherwise a short name would leave too little room for a longer one after it.
    DWORD length = 512;
    if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS) {
      return;
    }
    const std::wstring childPath = path + L"\\" + name;
    out.push_back(childPath);
    HKEY child = nullptr;
    // A child that cannot be opened stays in the list, without what lies below it.
    if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS) {
      CollectKeys(child, childPath, out);
      RegCloseKey(child);
    }
  }
}

// Splits texts that each end in a zero, up to an empty one. For AB0C00, with 0 for the zero unit,
// start goes 0, 3, 5 and the result is AB and C. Both loops also stop at count, so a list without
// its last zeros is not read past its end.
std::vector<std::wstring> MultiStringTexts(const wchar_t* units, std::size_t count) {
  std::vector<std::wstring> texts;
  std::size_t start = 0;
  while (start < count && units[start] != L'\0') {
    std::size_t end = start;
    while (end < count && units[end] != L'\0') {
      ++end;
    }
    texts.emplace_back(units + start, end - start);
    start = end + 1;
  }
  return texts;
}

// Calls visit for every device of every class, with its list and data.
void ForEachDevice(const std::function<void(HDEVINFO, SP_DEVINFO_DATA&)>& visit) {
  // DIGCF_PRESENT is left out, so devices that are registered but not present are listed too.
  const HDEVINFO devices = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  if (devices == INVALID_HANDLE_VALUE) {
    return;
  }
  SP_DEVINFO_DATA device{};
  // SetupAPI checks this size and refuses the structure without it.
  device.cbSize = sizeof(device);
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    visit(devices, device);
  }
  SetupDiDestroyDeviceInfoList(devices);
}

std::wstring InstanceId(HDEVINFO devices, SP_DEVINFO_DATA& device) {
  wchar_t id[512] = {};
  SetupDiGetDeviceInstanceIdW(devices, &device, id, 512, nullptr);
  return id;
}

}  // namespace

// The root itself is not in the result, and a root that cannot be opened gives an empty one.
// Sorting lets two results be compared whatever order the registry lists its keys in.
std::vector<std::wstring> MachineKeyPaths(const std::wstring& root, REGSAM view) {
  std::vector<std::wstring> paths;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, root.c_str(), 0, KEY_READ | view, &key) == ERROR_SUCCESS) {
    CollectKeys(key, root, paths);
    RegCloseKey(key);
  }
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::wstring CreateRootDevice(const std::vector<std::wstring>& hardwareIds) {
  const HDEVINFO devices = SetupDiCreateDeviceInfoList(&TEST_DEVICE_CLASS, nullptr);
  if (devices == INVALID_HANDLE_VALUE) {
    return {};
  }
  std::wstring instanceId;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof(device);
  // DICD_GENERATE_ID treats the name as an enumerator under ROOT and adds a unique instance
  // number, so several test devices can exist side by side.
  if (SetupDiCreateDeviceInfoW(devices, TEST_DEVICE_NAME, &TEST_DEVICE_CLASS, nullptr, nullptr,
                               DICD_GENERATE_ID, &device)) {
    std::wstring units;
    for (const std::wstring& id : hardwareIds) {
      units += id;
      units += L'\0';
    }
    units += L'\0';
    // Without IDs the property is not set at all. Writing the lone terminator instead would be a
    // different case from the missing property that the tests ask for.
    const bool propertySet =
        hardwareIds.empty() ||
        SetupDiSetDeviceRegistryPropertyW(devices, &device, SPDRP_HARDWAREID,
                                          reinterpret_cast<const BYTE*>(units.data()),
                                          static_cast<DWORD>(units.size() * sizeof(wchar_t)));
    // Until it is registered the device belongs to the list alone and goes with it. Hence the
    // instance ID is filled in after this step, and an empty one means failure.
    if (propertySet && SetupDiCallClassInstaller(DIF_REGISTERDEVICE, devices, &device)) {
      instanceId = InstanceId(devices, device);
    }
  }
  SetupDiDestroyDeviceInfoList(devices);
  return instanceId;
}

std::vector<ListedDevice> ListDevices() {
  std::vector<ListedDevice> listed;
  ForEachDevice([&](HDEVINFO devices, SP_DEVINFO_DATA& device) {
    ListedDevice entry{InstanceId(devices, device), {}};
    DWORD required = 0;
    // Asks for the size alone. A device without the property leaves required at 0, and its entry
    // keeps an empty list.
    SetupDiGetDeviceRegistryPropertyW(devices, &device, SPDRP_HARDWAREID, nullptr, nullptr, 0,
                                      &required);
    // The two extra units make up for an odd byte count and keep zeros at the end: 5 bytes give 2
    // + 2 units, room for 8 bytes.
    std::vector<wchar_t> units(required / sizeof(wchar_t) + 2, L'\0');
    if (required != 0 && SetupDiGetDeviceRegistryPropertyW(
                             devices, &device, SPDRP_HARDWAREID, nullptr,
                             reinterpret_cast<BYTE*>(units.data()), required, nullptr)) {
      entry.hardwareIds = MultiStringTexts(units.data(), units.size());
    }
    listed.push_back(std::move(entry));
  });
  return listed;
}

void RemoveTestDevices() {
  // The last backslash makes the whole enumerator name count, so a name that merely begins with
  // the same letters does not match.
  const std::wstring prefix = std::wstring(L"ROOT\\") + TEST_DEVICE_NAME + L"\\";
  ForEachDevice([&](HDEVINFO devices, SP_DEVINFO_DATA& device) {
    const std::wstring id = InstanceId(devices, device);
    // Compares the beginning of the ID with the prefix, ignoring case. An ID shorter than the
    // prefix is compared at its own length and so is never equal.
    if (CompareStringOrdinal(id.c_str(), static_cast<int>(std::min(id.size(), prefix.size())),
                             prefix.c_str(), static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL) {
      SetupDiCallClassInstaller(DIF_REMOVE, devices, &device);
    }
  });
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // A write that stored fewer bytes than asked for is a failure too.
  return ok && written == bytes.size();
}

}  // namespace kma::remover::testing
