#pragma once
// Opening the device named on the command line, with the request trace when asked for.

#include <cstdint>
#include <memory>
#include <string>

#include "devices/open_device.h"
#include "downloader/device/request_trace.h"
#include "platform/output_files.h"
#include "platform/scsi_device.h"
#include "tools/kmaflash/commands.h"

namespace kma::tool {

// The trace file: lines gathered and written in large pieces; the first failure is kept.
class TraceFile {
 public:
  explicit TraceFile(std::unique_ptr<platform::OutputFile> file) : file_(std::move(file)) {}
  void Line(const std::string& line);
  // Writes what is gathered and closes the file. False with the first failure.
  bool Close(std::string& error);

 private:
  void Flush();
  std::unique_ptr<platform::OutputFile> file_;
  std::string gathered_;
  std::string error_;
};

struct OpenedDevice {
  platform::DeviceHandle device;           // what the job talks to (the trace, when there is one)
  std::shared_ptr<TracingDevice> tracing;  // counts requests and writes the trace file
  std::unique_ptr<TraceFile> traceFile;
};

// Why `name` cannot name a device, for a usage error: an empty name, or a simulated player's
// string that does not parse. Empty when it can (whether such a device is there is for the open
// to find).
std::string DeviceNameProblem(const std::string& name);

// `run`, or, when the device name is malformed, a run that says why on standard error
// ("kmaflash: ...") and ends with the usage error status.
CommandRun CheckDeviceName(const std::string& name, CommandRun run);

// Opens `name`; with a non-empty tracePath every request is written there, one line each. With
// verbose, every request's line and what the device reported for it (status, sense, residual)
// go to standard error. With ReadOnly a simulated player's flash file is not saved. A real disk
// that the system does not list as removable is refused before any request, unless anyDisk.
// On failure prints the reason to standard error and returns a null device. The trace is an
// output (platform/output_files.h): anything but a plain file of the user's or a new name is
// refused before the device is opened, never waited on.
OpenedDevice OpenForCommand(const std::string& name, const std::string& tracePath,
                            bool verbose = false,
                            devices::DeviceAccess access = devices::DeviceAccess::ReadWrite,
                            bool anyDisk = false);

// After a failed command: what the device reported for its last request, on standard error,
// when that request failed (a run that ended over a file did not end over the device).
void PrintLastDiagnostics(const OpenedDevice& opened);

// After the device has been closed: false, with the reasons on standard error, when the trace
// file could not be written whole or closing the device went wrong (a simulated player's flash
// file that could not be saved).
bool FinishedCleanly(OpenedDevice& opened);

}  // namespace kma::tool
