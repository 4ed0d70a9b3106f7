// The time left of a run: requests still to send times the measured time per request, given only
// once enough has been measured. The clock is passed in: no test waits.

#include "downloader/job/time_left.h"

#include <gtest/gtest.h>

namespace kma {
namespace {

using Clock = TimeLeftEstimator::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(TimeLeftEstimator, GivesNothingUntilEnoughRequestsOverEnoughTime) {
  const Clock::time_point t0{};
  const struct {
    const char* name;
    Clock::duration after;
    std::int64_t sent;
    bool steady;
  } cases[] = {
      {"nothing measured", seconds(0), 0, false},
      {"many requests, too soon", milliseconds(1999), 1000, false},
      {"long enough, too few requests", seconds(60), TimeLeftEstimator::kSteadyRequests - 1, false},
      {"both", seconds(2), TimeLeftEstimator::kSteadyRequests, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TimeLeftEstimator estimator;
    estimator.Begin(t0, 0);
    estimator.Update(t0 + c.after, c.sent);
    EXPECT_EQ(estimator.Left(100000).has_value(), c.steady);
    EXPECT_EQ(estimator.TimePerRequest().has_value(), c.steady);
  }
}

TEST(TimeLeftEstimator, CountsTheRequestsStillToSendAtTheMeasuredPace) {
  TimeLeftEstimator estimator;
  const Clock::time_point t0{};
  // A format of one long request before the measure begins does not slow the estimate.
  estimator.Begin(t0 + seconds(30), 10);
  estimator.Update(t0 + seconds(35), 10 + 2000);  // 2.5 ms a request
  EXPECT_EQ(*estimator.TimePerRequest(), std::chrono::microseconds(2500));
  EXPECT_DOUBLE_EQ(estimator.RequestsPerSecond(), 400.0);
  // 8,000 requests still to send: 20 s, whatever share of a percentage they are.
  EXPECT_EQ(*estimator.Left(10 + 2000 + 8000), seconds(20));
  // Rounded up: one request left is a second, none is nothing.
  EXPECT_EQ(*estimator.Left(10 + 2000 + 1), seconds(1));
  EXPECT_EQ(*estimator.Left(10 + 2000), seconds(0));
  EXPECT_EQ(*estimator.Left(5), seconds(0));
}

TEST(TimeLeftEstimator, KeepsLargeRunsExact) {
  // A two-chip dump: 8 million requests over hours does not overflow.
  TimeLeftEstimator estimator;
  const Clock::time_point t0{};
  estimator.Update(t0, 0);  // the first update begins the measure
  estimator.Update(t0 + std::chrono::hours(1), 1'600'000);
  EXPECT_EQ(*estimator.Left(16'000'000), seconds(9 * 3600));
  // A clock that goes back (or a late report) does not shorten what was measured.
  estimator.Update(t0 + std::chrono::minutes(30), 1'500'000);
  EXPECT_EQ(*estimator.Left(16'000'000), seconds(9 * 3600));
}

}  // namespace
}  // namespace kma
