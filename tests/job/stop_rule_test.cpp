/*
 * Covers the two halves of stopping a run: the rule that takes a stop request seriously only when
 * it is repeated in time, and the device wrapper that carries the stop out in place of a request.
 * The rule gets its times as arguments, so no test waits.
 */
#include "downloader/job/stop_rule.h"

#include <gtest/gtest.h>

#include "tests/support/simulated_player_fixture.h"

namespace kma {
namespace {

using namespace std::chrono_literals;

TEST(StopRule, TheFirstRequestIsRefusedASecondWithinFiveSecondsStops) {
  struct Case {
    const char* name;
    StopRule::Clock::duration gap;
    StopRule::Verdict second;
  };
  for (const Case c : {Case{"at once", 0s, StopRule::Verdict::Stop},
                       Case{"just inside", 4999ms, StopRule::Verdict::Stop},
                       Case{"five seconds on", 5s, StopRule::Verdict::Refused},
                       Case{"much later", 60s, StopRule::Verdict::Refused}}) {
    SCOPED_TRACE(c.name);
    StopRule rule;
    const StopRule::Clock::time_point t0{};
    EXPECT_EQ(rule.Request(t0 + 1h), StopRule::Verdict::Refused);
    EXPECT_EQ(rule.Request(t0 + 1h + c.gap), c.second);
  }
  // A late second request counts as a new first one: a third soon after it stops.
  StopRule rule;
  const StopRule::Clock::time_point t0{};
  rule.Request(t0);
  EXPECT_EQ(rule.Request(t0 + 10s), StopRule::Verdict::Refused);
  // Twelve seconds after the first request but two after the second: the window is measured from
  // the latest refused request.
  EXPECT_EQ(rule.Request(t0 + 12s), StopRule::Verdict::Stop);
}

TEST(StoppableDevice, AStopTakesThePlaceOfTheNextRequest) {
  auto player = test::OpenPlayer("sim:chip=0x73");
  int stops = 0;
  auto device = std::make_shared<StoppableDevice>(player, [&stops] { ++stops; });
  std::uint8_t reply[2] = {};
  EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::ReadId, 0, reply)), 1);
  EXPECT_EQ(reply[0], 0x73);
  const std::uint64_t sent = player->RequestCount();
  device->RequestStop();
  // The pending stop makes Send return 0, as opposed to 1 for the request that went through, and
  // calls the callback once.
  EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::ReadId, 0, reply)), 0);
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(player->RequestCount(), sent) << "the request reached the player";
}

}  // namespace
}  // namespace kma
