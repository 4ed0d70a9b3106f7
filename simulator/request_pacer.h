#pragma once
// Makes each request of a simulated player take a given time, so that benchmarks and demos see
// the pace of a real player. A deadline is carried from request to request: when one wait
// overshoots, the next ones are shorter, so the time spent waiting stays close to
// requests x latency instead of piling up the sleeps' overshoot. Time the caller spends between
// requests is not counted as waiting.

#include <chrono>
#include <cstdint>

namespace kma::sim {

class RequestPacer {
 public:
  explicit RequestPacer(std::uint32_t latencyMicroseconds);

  // Waits until the request that arrived at `arrival` is due. Does nothing for latency 0.
  void Wait(std::chrono::steady_clock::time_point arrival);

 private:
  using Clock = std::chrono::steady_clock;
  // How much overshoot may be paid back by later requests: a single long stall of the process
  // must not make the next thousand requests instant.
  static constexpr std::chrono::milliseconds kMaxCarriedOvershoot{10};

  Clock::duration latency_;
  Clock::duration overshoot_{0};  // waited longer than asked, still to be paid back
};

}  // namespace kma::sim
