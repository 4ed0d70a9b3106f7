#pragma once
// Wraps a device and keeps, for every request, the command, its argument and its result, so that
// tests can check which requests an operation sent and in what order.

#include <string>
#include <vector>

#include "downloader/device/vendor_commands.h"
#include "platform/scsi_device.h"

namespace kma::test {

struct LoggedRequest {
  VendorOp op;
  std::uint32_t argument;
  int result;
  bool operator==(const LoggedRequest&) const = default;
};

class RequestLog : public platform::ScsiDevice {
 public:
  explicit RequestLog(platform::DeviceHandle inner) : inner_(std::move(inner)) {}

  int Send(const platform::ScsiRequest& request) override {
    const int result = inner_->Send(request);
    requests.push_back({DecodeVendorOp(request.cdb).value_or(VendorOp::ReadId),
                        DecodeVendorArgument(request.cdb), result});
    return result;
  }
  void Close() override { inner_->Close(); }

  std::size_t Count(VendorOp op) const {
    std::size_t n = 0;
    for (const auto& r : requests) n += r.op == op ? 1 : 0;
    return n;
  }

  std::vector<LoggedRequest> requests;

 private:
  platform::DeviceHandle inner_;
};

}  // namespace kma::test
