/*
 * Estimates the time a run still needs from two points of one measure, its start and its latest
 * update: the time between them, divided by the requests sent between them, is applied to the
 * requests still to send.
 */
#include "downloader/job/time_left.h"

#include <algorithm>
#include <cmath>

namespace kma {

void TimeLeftEstimator::Begin(Clock::time_point now, std::int64_t sent) {
  begun_ = true;
  start_ = now_ = now;
  startSent_ = sent_ = sent;
}

void TimeLeftEstimator::Update(Clock::time_point now, std::int64_t sent) {
  if (!begun_) {
    Begin(now, sent);
    return;
  }
  // Within a measure neither value goes back, so an older time or a smaller count changes nothing.
  now_ = std::max(now_, now);
  sent_ = std::max(sent_, sent);
}

std::optional<TimeLeftEstimator::Clock::duration> TimeLeftEstimator::TimePerRequest() const {
  const std::int64_t measured = sent_ - startSent_;
  const Clock::duration elapsed = now_ - start_;
  // The minimum of requests also keeps the divisions here and in Left from dividing by zero.
  if (!begun_ || measured < kSteadyRequests || elapsed < kSteadyTime) return std::nullopt;
  return elapsed / measured;
}

double TimeLeftEstimator::RequestsPerSecond() const {
  const std::chrono::duration<double> elapsed = now_ - start_;
  if (!begun_ || elapsed.count() <= 0) return 0;
  return static_cast<double>(sent_ - startSent_) / elapsed.count();
}

std::optional<std::chrono::seconds> TimeLeftEstimator::Left(std::int64_t total) const {
  if (!TimePerRequest()) return std::nullopt;
  const std::int64_t toSend = std::max<std::int64_t>(0, total - sent_);
  // In floating point: hours measured in nanoseconds times millions of requests would overflow.
  const std::chrono::duration<double> elapsed = now_ - start_;
  // 64 requests in 2 s with 100 to send give 2 * 100 / 64 = 3.125, shown as 4 s.
  const double left =
      elapsed.count() * static_cast<double>(toSend) / static_cast<double>(sent_ - startSent_);
  return std::chrono::seconds(static_cast<std::int64_t>(std::ceil(left)));
}

}  // namespace kma
