#pragma once
// A device that passes every request on to another and records it: one trace line per request
// and a count, for `--trace`, summaries and tests.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/scsi_device.h"

namespace kma {

// "C2 01 00 00 01 2C 00 00 00 00 in 512 10 1": the CDB in upper-case hex, the direction, the
// data length in bytes, the time-out in seconds and the result.
std::string FormatTraceLine(const platform::ScsiRequest& request, int result);

class TracingDevice : public platform::ScsiDevice {
 public:
  using LineSink = std::function<void(const std::string& line)>;

  // sink may be empty: the device then only counts.
  TracingDevice(platform::DeviceHandle inner, LineSink sink);

  int Send(const platform::ScsiRequest& request) override;
  void Close() override;
  std::string LastDiagnostics() const override;
  std::string CloseError() const override { return inner_ ? inner_->CloseError() : std::string(); }
  // The result of the last request, or 1 before the first.
  int LastResult() const { return lastResult_; }

  std::uint64_t RequestCount() const { return requestCount_; }

 private:
  platform::DeviceHandle inner_;
  LineSink sink_;
  std::uint64_t requestCount_ = 0;
  int lastResult_ = 1;
};

}  // namespace kma
