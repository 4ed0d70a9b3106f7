// Simulated players at a station: when they arrive and whether they leave, from their strings.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "simulator/simulator_options.h"
#include "station/player_sources.h"
#include "tests/station/station_fixture.h"

namespace kma::test {
namespace {

// Checks the timing words of simulated players, first as parsed values and then as real arrivals.
// Strings become entries, entries go to a SimulatedPlayers, and Start feeds them to a station
// whose Run the test then calls; Stop ends the feeding. Names and keys follow the place in the
// list, while the order of arrival follows arrive-ms. The last test stops the players before Run
// to show that a pending arrival is dropped.
TEST(SimulatedPlayerStrings, ArriveAndLeaveAreReadAndChecked) {
  struct Case {
    const char* text;
    bool ok;
    std::uint32_t arrive;
    bool leave;
    // Zero stands for no leaving percent, so rows that do not use leave-at can omit it; 0 itself
    // is refused as a given value.
    int leaveAt = 0;
  };
  // The limits are tried on both sides: 3600000 passes and 3600001 does not, leave-at takes 1 to
  // 99, and leave takes 0 or 1. Numbers may be hex, so 0x10 gives 16. A key given twice is
  // refused.
  const Case cases[] = {
      {"sim:chip=0x73", true, 0, false},
      {"sim:arrive-ms=250", true, 250, false},
      {"sim:leave=1,arrive-ms=0x10", true, 16, true},
      {"sim:leave=0", true, 0, false},
      {"sim:arrive-ms=3600000", true, 3600000, false},
      {"sim:arrive-ms=3600001", false, 0, false},
      {"sim:arrive-ms=-1", false, 0, false},
      {"sim:leave=2", false, 0, false},
      {"sim:leave=yes", false, 0, false},
      {"sim:leave=1,leave=1", false, 0, false},
      {"sim:leave-at=40", true, 0, false, 40},
      {"sim:leave-at=1,arrive-ms=5", true, 5, false, 1},
      {"sim:leave-at=99", true, 0, false, 99},
      {"sim:leave-at=0", false, 0, false},
      {"sim:leave-at=100", false, 0, false},
  };
  for (const Case& c : cases) {
    // Made anew for each text, so a value left by one case cannot pass for the default of the
    // next.
    sim::SimulatorOptions options;
    std::string error;
    EXPECT_EQ(sim::ParseSimulatorOptions(c.text, options, error), c.ok) << c.text;
    if (!c.ok) {
      // The message must name the word at fault; searching for "leave" covers leave-at as well.
      EXPECT_TRUE(error.find("arrive-ms") != std::string::npos ||
                  error.find("leave") != std::string::npos)
          << c.text << ": " << error;
      continue;
    }
    EXPECT_EQ(options.arriveMilliseconds, c.arrive) << c.text;
    EXPECT_EQ(options.leaveAfterRun, c.leave) << c.text;
    EXPECT_EQ(options.leaveAtPercent, c.leaveAt) << c.text;
  }
}

TEST(SimulatedPlayerStrings, EachGetsAPlaceOfItsOwnInTheGivenOrder) {
  std::vector<station::SimulatedPlayers::Entry> entries;
  std::string error;
  // Two equal strings are two players: the key comes from the place in the list, counted from 1,
  // and not from the text.
  ASSERT_TRUE(station::SimulatedPlayers::Parse(
      {"sim:chip=0x73", "sim:chip=0x73", "sim:arrive-ms=5,leave=1", "sim:leave-at=60"}, entries,
      error));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].arrival.leaveAtPercent, 60);
  EXPECT_EQ(entries[0].arrival.key, "sim1");
  EXPECT_EQ(entries[1].arrival.key, "sim2");
  EXPECT_EQ(entries[2].arrival.name, "sim3");
  EXPECT_EQ(entries[2].arriveMilliseconds, 5u);
  EXPECT_TRUE(entries[2].arrival.leaveAfterRun);
  // One bad string refuses the whole list, and the error quotes that string so it can be found
  // among the others.
  EXPECT_FALSE(station::SimulatedPlayers::Parse({"sim:chip=0x73", "sim:nope=1"}, entries, error));
  EXPECT_NE(error.find("sim:nope=1"), std::string::npos);
}

TEST_F(StationTest, ALatePlayerArrivesAfterTheOthersAndIsWrittenToo) {
  std::vector<station::SimulatedPlayers::Entry> entries;
  std::string error;
  // The first string becomes sim1 but waits 30 ms, while sim2 comes at once, so the order of
  // arrival is the reverse of the list.
  ASSERT_TRUE(station::SimulatedPlayers::Parse(
      {"sim:chip=0x73,arrive-ms=30,leave=1", "sim:chip=0xF1"}, entries, error));
  options.count = 2;
  station::Station station(options, display);
  station::SimulatedPlayers players(entries);
  players.Start(station);
  EXPECT_EQ(station.Run(), 0);
  players.Stop();
  std::vector<std::string> arrivals;
  // The display adds to events and names together, so index i means the same event in both.
  for (std::size_t i = 0; i < display.events.size(); ++i) {
    if (display.events[i].kind == station::StationEvent::Arrived) {
      arrivals.push_back(display.names[i]);
    }
  }
  EXPECT_THAT(arrivals, ::testing::ElementsAre("sim2", "sim1"));
  EXPECT_EQ(station.Totals().done, 2);
}

// Every simulated player has come and ended, one of them refused: the count can no longer be
// reached, and the station ends with its tally rather than wait for players that never come.
TEST_F(StationTest, ACountNoPlayerLeftCanReachEndsTheStationWithItsTally) {
  std::vector<station::SimulatedPlayers::Entry> entries;
  std::string error;
  ASSERT_TRUE(station::SimulatedPlayers::Parse(
      {"sim:chip=0x73", "sim:chip=0x12", "sim:chip=0xF1,arrive-ms=5,leave=1"}, entries, error));
  // Three players for four runs, and one of the three is refused: no more than two runs can be
  // done.
  options.count = 4;
  station::Station station(options, display);
  station::SimulatedPlayers players(entries);
  players.Start(station);
  EXPECT_EQ(station.Run(), 1) << "short of its count, with a player refused";
  players.Stop();
  EXPECT_EQ(station.Totals().done, 2);
  EXPECT_EQ(station.Totals().failed, 0);
  EXPECT_EQ(display.Count(station::StationEvent::Ignored), 1);
  EXPECT_EQ(display.Count(station::StationEvent::Finished), 1);
}

TEST_F(StationTest, StoppedBeforeTheyArriveTheyNeverDo) {
  std::vector<station::SimulatedPlayers::Entry> entries;
  std::string error;
  ASSERT_TRUE(
      station::SimulatedPlayers::Parse({"sim:chip=0x73,arrive-ms=3600000"}, entries, error));
  station::Station station(options, display);
  station::SimulatedPlayers players(entries);
  players.Start(station);
  players.Stop();  // returns at once, without waiting for the hour
  // Told before Run, the interrupt must still be remembered: without a count or a player, nothing
  // else would end the station.
  station.Interrupt();
  EXPECT_EQ(station.Run(), 0);
  EXPECT_EQ(display.Count(station::StationEvent::Arrived), 0);
}

}  // namespace
}  // namespace kma::test
