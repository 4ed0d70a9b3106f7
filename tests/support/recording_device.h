#pragma once
// A device double that records every request and answers from a script: a fixed result and,
// for reads, bytes supplied by the test.

#include <cstring>
#include <functional>
#include <vector>

#include "platform/scsi_device.h"

namespace kma::test {

struct RecordedRequest {
  platform::ScsiRequest request;
  std::vector<std::uint8_t> data;  // what an outgoing request carried
};

class RecordingDevice : public platform::ScsiDevice {
 public:
  // Fills an incoming buffer and returns the result; by default: leave it, return 1.
  std::function<int(const platform::ScsiRequest&)> answer;

  int Send(const platform::ScsiRequest& request) override {
    RecordedRequest recorded{request, {}};
    if (request.direction == platform::DataDirection::Out && request.buffer) {
      recorded.data.assign(request.buffer, request.buffer + request.length);
    }
    requests.push_back(recorded);
    if (closed) return 0;
    return answer ? answer(request) : 1;
  }
  void Close() override { closed = true; }

  std::vector<RecordedRequest> requests;
  bool closed = false;
};

}  // namespace kma::test
