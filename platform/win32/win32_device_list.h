#pragma once
// The Plug-and-Play device list through SetupAPI's wide functions.

#include "platform/device_list.h"

namespace kma::platform::win32 {

class Win32DeviceManager final : public DeviceManager {
 public:
  std::unique_ptr<DeviceList> ListAllDevices() override;
};

}  // namespace kma::platform::win32
