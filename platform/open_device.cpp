#include "platform/open_device.h"

#include "platform/native_device.h"
#include "simulator/simulated_player.h"
#include "simulator/simulator_options.h"

namespace kma::platform {

bool CheckDeviceName(const std::string& name, std::string& error) {
  if (name.empty()) {
    error = "the device name is empty";
    return false;
  }
  sim::SimulatorOptions options;
  return !sim::IsSimulatorDeviceString(name) || sim::ParseSimulatorOptions(name, options, error);
}

DeviceHandle OpenDevice(const std::string& name, std::string& error) {
  return OpenDeviceFor(DeviceAccess::ReadWrite, name, error);
}

DeviceHandle OpenDeviceFor(DeviceAccess access, const std::string& name, std::string& error) {
  if (sim::IsSimulatorDeviceString(name)) {
    sim::SimulatorOptions options;
    if (!sim::ParseSimulatorOptions(name, options, error)) return nullptr;
    options.readOnly = access == DeviceAccess::ReadOnly;
    return sim::OpenSimulatedPlayer(options, error);
  }
  return OpenNativeDevice(name, error);
}

}  // namespace kma::platform
