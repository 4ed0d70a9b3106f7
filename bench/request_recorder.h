#pragma once
// Records every request that reaches a device, with the bytes it carried out, so that the same
// requests can be sent again straight to a simulated player.

#include <cstring>
#include <vector>

#include "platform/scsi_device.h"

namespace kma::bench {

struct RecordedRequest {
  platform::ScsiRequest request;
  std::vector<std::uint8_t> data;  // outgoing bytes, or room for incoming ones
};

class RequestRecorder : public platform::ScsiDevice {
 public:
  explicit RequestRecorder(platform::DeviceHandle inner) : inner_(std::move(inner)) {}
  int Send(const platform::ScsiRequest& request) override {
    RecordedRequest recorded{request, {}};
    if (request.buffer && request.length) {
      recorded.data.assign(request.buffer, request.buffer + request.length);
    }
    requests.push_back(std::move(recorded));
    return inner_->Send(request);
  }
  void Close() override { inner_->Close(); }

  std::vector<RecordedRequest> requests;

 private:
  platform::DeviceHandle inner_;
};

// Sends the recorded requests to a device, each with its own buffer.
inline void Replay(std::vector<RecordedRequest>& requests, platform::ScsiDevice& device) {
  for (auto& r : requests) {
    platform::ScsiRequest request = r.request;
    request.buffer = r.data.empty() ? nullptr : r.data.data();
    device.Send(request);
  }
}

}  // namespace kma::bench
