/*
 * Opens the device a subcommand names and wraps it in a TracingDevice, whose lines go to a
 * TraceFile, to standard error, to both or nowhere. A command calls OpenForCommand, sends its
 * requests through the returned device, and closes that device before FinishedCleanly collects
 * errors that show up late. After a failure, PrintLastDiagnostics reads the last result from the
 * same wrapper.
 */
#include "tools/kmaflash/device_options.h"

#include "devices/player_disk.h"
#include "platform/output_files.h"

#include <cstdio>

namespace kma::tool {

namespace {

// Written in pieces of this size: a dump makes two lines a sector.
constexpr std::size_t kTracePiece = 64 * 1024;

}  // namespace

void TraceFile::Line(const std::string& line) {
  gathered_ += line;
  gathered_ += '\n';
  if (gathered_.size() >= kTracePiece) Flush();
}

// After the first error nothing more is written, but the text is still dropped, so a long run on a
// full disk does not gather lines without end.
void TraceFile::Flush() {
  if (error_.empty() && !gathered_.empty())
    file_->Write(gathered_.data(), gathered_.size(), error_);
  gathered_.clear();
}

bool TraceFile::Close(std::string& error) {
  Flush();
  // The file is closed even after an earlier write error; the closing error counts only when there
  // was none before it.
  if (std::string closing; !file_->Close(closing) && error_.empty()) error_ = closing;
  error = error_;
  return error_.empty();
}

std::string DeviceNameProblem(const std::string& name) {
  std::string error;
  return devices::CheckDeviceName(name, error) ? std::string() : "--device: " + error;
}

// The name is checked at once, but the message and the status wait until the returned run is
// called.
CommandRun CheckDeviceName(const std::string& name, CommandRun run) {
  const std::string problem = DeviceNameProblem(name);
  if (problem.empty()) return run;
  return [problem] {
    std::fprintf(stderr, "kmaflash: %s\n", problem.c_str());
    return kExitUsage;
  };
}

// The checks that need no open device come first, and each early return leaves opened.device null,
// which is how the caller sees the failure.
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
  // A trace is a plain file: a FIFO, a device or a socket could hold every request of the run.
  if (platform::OutputPlace place;
      !tracePath.empty() && !platform::FindOutputPlace(tracePath, place, error)) {
    std::fprintf(stderr, "kmaflash: --trace: %s\n", error.c_str());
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
    // Opened after the device, so a device that cannot be opened leaves the trace path untouched.
    // From here a failure must close the device again.
    auto file = platform::OpenOutputFile(tracePath, error);
    if (!file) {
      std::fprintf(stderr, "kmaflash: --trace: %s\n", error.c_str());
      device->Close();
      return opened;
    }
    opened.traceFile = std::make_unique<TraceFile>(std::move(file));
  }
  // The sink outlives this function and keeps these raw pointers. The trace file belongs to the
  // returned struct, so traceFile must stay alive while requests are sent; moving the struct does
  // not move the file object.
  TraceFile* file = opened.traceFile.get();
  platform::ScsiDevice* raw = device.get();
  if (file || verbose) {
    // The sink runs right after the device has answered, so its diagnostics are this request's.
    sink = [file, raw, verbose](const std::string& line) {
      if (file) file->Line(line);
      if (verbose) std::fprintf(stderr, "%s  [%s]\n", line.c_str(), raw->LastDiagnostics().c_str());
    };
  }
  // Made even without a trace or verbose, with an empty sink, because PrintLastDiagnostics needs
  // its LastResult.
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

// Both checks run even if the first fails, so both reasons are printed. A device that was never
// opened adds no error.
bool FinishedCleanly(OpenedDevice& opened) {
  bool clean = true;
  if (opened.traceFile) {
    if (std::string error; !opened.traceFile->Close(error)) {
      std::fprintf(stderr, "kmaflash: the trace file could not be written whole: %s\n",
                   error.c_str());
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
