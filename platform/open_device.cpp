#include "platform/open_device.h"

#include "platform/native_device.h"
#include "simulator/simulated_player.h"
#include "simulator/simulator_options.h"

namespace kma::platform {

DeviceHandle OpenDevice(const std::string& name, std::string& error) {
  if (sim::IsSimulatorDeviceString(name)) return sim::OpenSimulatedPlayer(name, error);
  return OpenNativeDevice(name, error);
}

}  // namespace kma::platform
