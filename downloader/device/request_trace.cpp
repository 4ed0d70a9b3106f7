/*
 * Passes each request to the wrapped device first, then counts it, keeps its result and gives the
 * sink one formatted line, so a traced line always carries the outcome.
 */
#include "downloader/device/request_trace.h"

#include <utility>

#include "platform/hex_text.h"

namespace kma {

std::string FormatTraceLine(const platform::ScsiRequest& request, int result) {
  std::string line = platform::HexBytes(request.cdb, platform::HexCase::Upper, " ") + " ";
  line += platform::DirectionName(request.direction);
  line += ' ' + std::to_string(request.length) + ' ' + std::to_string(request.timeoutSeconds) +
          ' ' + std::to_string(result);
  return line;
}

TracingDevice::TracingDevice(platform::DeviceHandle inner, LineSink sink)
    : inner_(std::move(inner)), sink_(std::move(sink)) {}

int TracingDevice::Send(const platform::ScsiRequest& request) {
  // Without an inner device the request still counts and is traced, with result 0.
  const int result = inner_ ? inner_->Send(request) : 0;
  ++requestCount_;
  lastResult_ = result;
  if (sink_) sink_(FormatTraceLine(request, result));
  return result;
}

void TracingDevice::Close() {
  if (inner_) inner_->Close();
}

std::string TracingDevice::LastDiagnostics() const {
  return inner_ ? inner_->LastDiagnostics() : std::string();
}

}  // namespace kma
