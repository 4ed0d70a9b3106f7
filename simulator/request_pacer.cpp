#include "simulator/request_pacer.h"

#include <algorithm>
#include <thread>

namespace kma::sim {

RequestPacer::RequestPacer(std::uint32_t latencyMicroseconds)
    : latency_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::microseconds(latencyMicroseconds))) {}

void RequestPacer::Wait(Clock::time_point arrival) {
  if (latency_ == Clock::duration::zero()) return;
  // The absolute deadline of this request, earlier by what earlier waits overshot.
  const Clock::time_point deadline = arrival + latency_ - overshoot_;
  std::this_thread::sleep_until(deadline);
  overshoot_ = std::min<Clock::duration>(Clock::now() - deadline, kMaxCarriedOvershoot);
}

}  // namespace kma::sim
