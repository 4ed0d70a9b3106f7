#include "platform/native_device.h"

#include "platform/win32/pass_through_device.h"

namespace kma::platform {

DeviceHandle OpenNativeDevice(const DeviceName& name, std::string& error) {
  return win32::OpenPassThroughDevice(win32::SystemDeviceIo(), name, error);
}

}  // namespace kma::platform
