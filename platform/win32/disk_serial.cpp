#include "platform/disk_serial.h"

// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
#include <devguid.h>
#include <initguid.h>
#include <devpkey.h>
#include <setupapi.h>
#include <winioctl.h>
// clang-format on

#include <optional>
#include <vector>

#include "platform/win32/utf16_text.h"

namespace kma::platform {
namespace {

// The device number the storage stack gives the disk behind `path` (a volume "\\.\G:" or a disk
// interface path); nothing when it cannot be asked. Opened with no access: a query only.
std::optional<DWORD> DiskNumber(const std::wstring& path) {
  HANDLE handle = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  const BOOL ok = ::DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                    sizeof number, &returned, nullptr);
  ::CloseHandle(handle);
  if (!ok || number.DeviceType != FILE_DEVICE_DISK) return std::nullopt;
  return number.DeviceNumber;
}

// The device node of the disk with the device number `wanted`; 0 when none is present.
DEVINST DiskNode(DWORD wanted) {
  HDEVINFO set = ::SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                        DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (set == INVALID_HANDLE_VALUE) return 0;
  DEVINST found = 0;
  SP_DEVICE_INTERFACE_DATA entry{};
  entry.cbSize = sizeof entry;
  for (DWORD i = 0;
       !found && ::SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_DISK, i, &entry);
       ++i) {
    DWORD size = 0;
    ::SetupDiGetDeviceInterfaceDetailW(set, &entry, nullptr, 0, &size, nullptr);
    if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) continue;
    std::vector<std::uint8_t> buffer(size);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!::SetupDiGetDeviceInterfaceDetailW(set, &entry, detail, size, nullptr, &device)) continue;
    if (DiskNumber(detail->DevicePath) == wanted) found = device.DevInst;
  }
  ::SetupDiDestroyDeviceInfoList(set);
  return found;
}

std::wstring InstanceId(DEVINST node) {
  wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
  if (::CM_Get_Device_IDW(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
  return id;
}

// The USB device above the disk at `letterPath` ("\\.\G:"): the first node upward whose instance
// id begins "USB\" (the disk's parent is the USB storage function, whose parent it is).
DEVINST UsbDeviceOfDisk(const std::string& letterPath) {
  const std::optional<DWORD> number = DiskNumber(win32::Widen(letterPath));
  if (!number) return 0;
  DEVINST node = DiskNode(*number);
  for (int depth = 0; node != 0 && depth < 8; ++depth) {
    const std::wstring id = InstanceId(node);
    if (id.size() > 4 && id[0] == L'U' && id[1] == L'S' && id[2] == L'B' && id[3] == L'\\') {
      return node;
    }
    DEVINST parent = 0;
    if (::CM_Get_Parent(&parent, node, 0) != CR_SUCCESS) return 0;
    node = parent;
  }
  return 0;
}

}  // namespace

std::string UsbSerialOfDisk(const std::string& device) {
  const DEVINST usb = UsbDeviceOfDisk(device);
  if (usb == 0) return {};
  // USB\VID_xxxx&PID_xxxx\<serial>; a device without a serial number gets an id the system
  // makes up from its place, which carries '&' and is no serial.
  const std::wstring id = InstanceId(usb);
  const auto slash = id.rfind(L'\\');
  if (slash == std::wstring::npos || id.find(L'&', slash) != std::wstring::npos) return {};
  return win32::Narrow(id.substr(slash + 1));
}

std::string UsbPortOfDisk(const std::string& device) {
  const DEVINST usb = UsbDeviceOfDisk(device);
  if (usb == 0) return {};
  // DEVPKEY_Device_LocationPaths: a list of strings, the first the PCI-and-USB path.
  DEVPROPTYPE type = 0;
  ULONG size = 0;
  ::CM_Get_DevNode_PropertyW(usb, &DEVPKEY_Device_LocationPaths, &type, nullptr, &size, 0);
  if (size < sizeof(wchar_t)) return {};
  std::vector<wchar_t> paths(size / sizeof(wchar_t) + 1, L'\0');
  if (::CM_Get_DevNode_PropertyW(usb, &DEVPKEY_Device_LocationPaths, &type,
                                 reinterpret_cast<PBYTE>(paths.data()), &size, 0) != CR_SUCCESS) {
    return {};
  }
  return win32::Narrow(paths.data());
}

}  // namespace kma::platform
