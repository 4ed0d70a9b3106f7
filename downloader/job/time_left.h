#pragma once
// The time a long run still needs: the requests it has still to send times the time a request has
// taken so far. A percentage says nothing of what is left to do (a download's steps differ in
// length a hundredfold); the requests do. No estimate is given until it is steady: enough
// requests over enough time measured, so the first few (an identification, a format that erases
// the whole flash in one request) do not set it.

#include <chrono>
#include <cstdint>
#include <optional>

namespace kma {

class TimeLeftEstimator {
 public:
  using Clock = std::chrono::steady_clock;
  // What must be measured before an estimate is given.
  static constexpr std::int64_t kSteadyRequests = 64;
  static constexpr Clock::duration kSteadyTime = std::chrono::seconds(2);

  // Measuring starts at `now`, with `sent` requests sent so far (not counted in the measure):
  // call it where the requests become alike, after a format for instance.
  void Begin(Clock::time_point now, std::int64_t sent);
  // The requests sent by `now`; the first call begins the measure when Begin was not called.
  void Update(Clock::time_point now, std::int64_t sent);

  // The measured time per request, once steady.
  std::optional<Clock::duration> TimePerRequest() const;
  // Requests a second over the measure; 0 before any time has passed.
  double RequestsPerSecond() const;
  // (total - sent) requests at the measured time per request, in whole seconds rounded up; nothing
  // until steady. A total already reached leaves 0.
  std::optional<std::chrono::seconds> Left(std::int64_t total) const;

 private:
  bool begun_ = false;
  Clock::time_point start_{};
  std::int64_t startSent_ = 0;
  Clock::time_point now_{};
  std::int64_t sent_ = 0;
};

}  // namespace kma
