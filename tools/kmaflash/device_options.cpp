#include "tools/kmaflash/device_options.h"

#include <cstdio>

#include "platform/open_device.h"

namespace kma::tool {

OpenedDevice OpenForCommand(const std::string& name, const std::string& tracePath) {
  OpenedDevice opened;
  std::string error;
  platform::DeviceHandle device = platform::OpenDevice(name, error);
  if (!device) {
    std::fprintf(stderr, "kmaflash: %s\n", error.c_str());
    return opened;
  }
  TracingDevice::LineSink sink;
  if (!tracePath.empty()) {
    opened.traceFile = std::make_unique<std::ofstream>(tracePath, std::ios::trunc);
    if (!*opened.traceFile) {
      std::fprintf(stderr, "kmaflash: cannot write the trace file %s\n", tracePath.c_str());
      device->Close();
      return opened;
    }
    std::ofstream* file = opened.traceFile.get();
    sink = [file](const std::string& line) { *file << line << '\n'; };
  }
  opened.tracing = std::make_shared<TracingDevice>(device, std::move(sink));
  opened.device = opened.tracing;
  return opened;
}

}  // namespace kma::tool
