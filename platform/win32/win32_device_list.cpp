/*
 * Reads and removes Plug-and-Play devices by their index in a SetupAPI device set. The list owns
 * the set and closes it when destroyed. It keeps one current device, and each operation goes
 * through Select first, so probing an index, reading its ids and reading again with a larger
 * buffer enumerate that device once.
 */
#include "platform/win32/win32_device_list.h"

// clang-format off
#include <windows.h>
#include <setupapi.h>
// clang-format on

#include <algorithm>
#include <limits>

namespace kma::platform::win32 {
namespace {

class Win32DeviceList final : public DeviceList {
 public:
  explicit Win32DeviceList(HDEVINFO devices) : devices_(devices) {}
  ~Win32DeviceList() override { SetupDiDestroyDeviceInfoList(devices_); }
  Win32DeviceList(const Win32DeviceList&) = delete;
  Win32DeviceList& operator=(const Win32DeviceList&) = delete;

  bool HasDevice(std::uint32_t index) override { return Select(index); }

  PropertyRead ReadHardwareIds(std::uint32_t index, std::span<std::byte> buffer,
                               std::size_t& requiredBytes) override {
    if (!Select(index)) {
      return PropertyRead::Failed;
    }
    // SetupAPI counts in DWORDs; a larger buffer is offered as the largest it can take.
    const DWORD size =
        static_cast<DWORD>(std::min<std::size_t>(buffer.size(), std::numeric_limits<DWORD>::max()));
    DWORD required = 0;
    // An empty buffer goes in as null with size 0, which asks for the size alone: the call fails
    // with ERROR_INSUFFICIENT_BUFFER and fills in `required`.
    if (SetupDiGetDeviceRegistryPropertyW(
            devices_, &device_, SPDRP_HARDWAREID, nullptr,
            size == 0 ? nullptr : reinterpret_cast<BYTE*>(buffer.data()), size, &required)) {
      requiredBytes = required;
      return PropertyRead::Read;
    }
    switch (GetLastError()) {
      case ERROR_INSUFFICIENT_BUFFER:
        requiredBytes = required;
        return PropertyRead::BufferTooSmall;
      case ERROR_INVALID_DATA:
        return PropertyRead::NoSuchProperty;
      default:
        return PropertyRead::Failed;
    }
  }

  bool Remove(std::uint32_t index) override {
    return Select(index) && SetupDiCallClassInstaller(DIF_REMOVE, devices_, &device_) != FALSE;
  }

 private:
  // Makes the device at index the current one.
  bool Select(std::uint32_t index) {
    if (selected_ && selectedIndex_ == index) {
      return true;
    }
    device_ = SP_DEVINFO_DATA{};
    // SetupAPI rejects the structure unless its size is set beforehand.
    device_.cbSize = sizeof(device_);
    // A failed enumeration leaves selected_ false, so the same index is looked up anew next time.
    selected_ = SetupDiEnumDeviceInfo(devices_, index, &device_) != FALSE;
    selectedIndex_ = index;
    return selected_;
  }

  HDEVINFO devices_;
  SP_DEVINFO_DATA device_{};
  bool selected_ = false;
  std::uint32_t selectedIndex_ = 0;
};

}  // namespace

std::unique_ptr<DeviceList> Win32DeviceManager::ListAllDevices() {
  // Without DIGCF_PRESENT the set also holds devices that are installed but not connected now.
  const HDEVINFO devices = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES);
  if (devices == INVALID_HANDLE_VALUE) {
    return nullptr;
  }
  return std::make_unique<Win32DeviceList>(devices);
}

}  // namespace kma::platform::win32
