#include "platform/native_device.h"

namespace kma::platform {

DeviceHandle OpenNativeDevice(const std::string& name, std::string& error) {
  error = "cannot open " + name + ": this build reaches simulated players only (sim:...)";
  return nullptr;
}

}  // namespace kma::platform
