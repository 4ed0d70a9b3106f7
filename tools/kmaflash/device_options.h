#pragma once
// Opening the device named on the command line, with the request trace when asked for.

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "downloader/device/request_trace.h"
#include "platform/scsi_device.h"

namespace kma::tool {

struct OpenedDevice {
  platform::DeviceHandle device;           // what the job talks to (the trace, when there is one)
  std::shared_ptr<TracingDevice> tracing;  // counts requests and writes the trace file
  std::unique_ptr<std::ofstream> traceFile;
};

// Opens `name`; with a non-empty tracePath every request is written there, one line each. With
// verbose, every request's line and what the device reported for it (status, sense, residual)
// go to standard error. On failure prints the reason to standard error and returns a null device.
OpenedDevice OpenForCommand(const std::string& name, const std::string& tracePath,
                            bool verbose = false);

// After a failed command: what the device reported for its last request, on standard error,
// when that request failed (a run that ended over a file did not end over the device).
void PrintLastDiagnostics(const OpenedDevice& opened);

// After the device has been closed: false, with the reasons on standard error, when the trace
// file could not be written whole or closing the device went wrong (a simulated player's flash
// file that could not be saved).
bool FinishedCleanly(OpenedDevice& opened);

}  // namespace kma::tool
