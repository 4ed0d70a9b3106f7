#include "tools/kmaflash/device_options.h"

#include "devices/player_disk.h"
#include "platform/file_store.h"

#include <cstdio>

namespace kma::tool {

std::string DeviceNameProblem(const std::string& name) {
  std::string error;
  return devices::CheckDeviceName(name, error) ? std::string() : "--device: " + error;
}

CommandRun CheckDeviceName(const std::string& name, CommandRun run) {
  const std::string problem = DeviceNameProblem(name);
  if (problem.empty()) return run;
  return [problem] {
    std::fprintf(stderr, "kmaflash: %s\n", problem.c_str());
    return kExitUsage;
  };
}

OpenedDevice OpenForCommand(const std::string& name, const std::string& tracePath, bool verbose,
                            devices::DeviceAccess access, bool anyDisk) {
  OpenedDevice opened;
  std::string error;
  // Read once; the check and the open below take the parsed name.
  const auto parsed = devices::CheckDeviceName(name, error);
  if (!parsed) {
    std::fprintf(stderr, "kmaflash: --device: %s\n", error.c_str());
    return opened;
  }
  if (std::string found; !anyDisk && !devices::IsPlayerDisk(*parsed, found)) {
    std::fprintf(stderr, "kmaflash: %s\n", devices::NotAPlayerDiskText(name, found).c_str());
    return opened;
  }
  // Opening a FIFO to write waits for a reader, which may never come.
  if (!tracePath.empty() && platform::IsFifoWithoutReader(tracePath)) {
    std::fprintf(stderr, "kmaflash: the trace file %s is a FIFO that nobody reads\n",
                 tracePath.c_str());
    return opened;
  }
  bool inUse = false;
  platform::DeviceHandle device = devices::OpenParsedDevice(*parsed, access, error, inUse);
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
  }
  std::ofstream* file = opened.traceFile.get();
  platform::ScsiDevice* raw = device.get();
  if (file || verbose) {
    // The sink runs right after the device has answered, so its diagnostics are this request's.
    sink = [file, raw, verbose](const std::string& line) {
      if (file) *file << line << '\n';
      if (verbose) std::fprintf(stderr, "%s  [%s]\n", line.c_str(), raw->LastDiagnostics().c_str());
    };
  }
  opened.tracing = std::make_shared<TracingDevice>(device, std::move(sink));
  opened.device = opened.tracing;
  return opened;
}

void PrintLastDiagnostics(const OpenedDevice& opened) {
  if (!opened.device || !opened.tracing || opened.tracing->LastResult() == 1) return;
  const std::string diagnostics = opened.device->LastDiagnostics();
  if (!diagnostics.empty()) {
    std::fprintf(stderr, "kmaflash: the last request: %s\n", diagnostics.c_str());
  }
}

bool FinishedCleanly(OpenedDevice& opened) {
  bool clean = true;
  if (opened.traceFile) {
    opened.traceFile->close();
    if (!*opened.traceFile) {
      std::fprintf(stderr, "kmaflash: the trace file could not be written whole\n");
      clean = false;
    }
  }
  if (opened.device) {
    const std::string error = opened.device->CloseError();
    if (!error.empty()) {
      std::fprintf(stderr, "kmaflash: %s\n", error.c_str());
      clean = false;
    }
  }
  return clean;
}

}  // namespace kma::tool
