// Where a station's players are: the slots map, the globs of a station's own ports, label order;
// and a station of simulated players on ports of a hub.

#include "station/places.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/station/station_fixture.h"

namespace kma::test {
namespace {

using station::PlayerState;
using ::testing::ElementsAre;

TEST(ParseSlots, ReadsPortsAndLabelsAndSkipsCommentsAndBlanks) {
  station::SlotMap slots;
  std::string error;
  ASSERT_TRUE(
      station::ParseSlots("# hub 1, left to right\n"
                          "1-2.1 = A1\n"
                          "\n"
                          "  1-2.3=A3   # the third\r\n"
                          "\t# PCIROOT(0)#PCI(1400) = B1\n"
                          "PCIROOT(0)#PCI(1400)#USB(3) = B3 #right\n",
                          slots, error))
      << error;
  EXPECT_EQ(slots, (station::SlotMap{
                       {"1-2.1", "A1"}, {"1-2.3", "A3"}, {"PCIROOT(0)#PCI(1400)#USB(3)", "B3"}}));
  ASSERT_TRUE(station::ParseSlots("", slots, error));
  EXPECT_TRUE(slots.empty());
}

TEST(ParseSlots, RefusesWhatIsNotOneLabelPerPort) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"1-2.1 A1\n", "line 1: '1-2.1 A1' is not PORT = LABEL"},
      {"# x\n = A1\n", "line 2: no port before '='"},
      {"1-2.1 =   \n", "line 1: no label after '='"},
      {"=\n", "line 1: no port and no label"},
      {"1-2.1 = A1\n1-2.1 = A2\n", "line 2: port 1-2.1 is given a second label"},
      {"1-2.1 = A1\n1-2.2 = A1\n", "line 2: label A1 is given to a second port"},
  };
  for (const auto& c : cases) {
    station::SlotMap slots;
    std::string error;
    EXPECT_FALSE(station::ParseSlots(c.text, slots, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(GlobMatches, StarsAndQuestionMarksOnPortPaths) {
  const struct {
    const char* pattern;
    const char* port;
    bool matches;
  } cases[] = {
      {"1-2.*", "1-2.3", true},
      {"1-2.*", "1-2.3.4", true},
      {"1-2.*", "1-3.1", false},
      {"1-2.*", "1-2", false},
      {"1-2*", "1-2", true},
      {"1-?.1", "1-4.1", true},
      {"1-?.1", "1-14.1", false},
      {"*", "", true},
      {"", "", true},
      {"", "1-1", false},
      {"*.3", "2-1.3", true},
      {"*USB(3)", "PCIROOT(0)#USB(3)", true},
      {"1-2.3", "1-2.3", true},
      {"1-2.3", "1-2.30", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(station::GlobMatches(c.pattern, c.port), c.matches) << c.pattern << " " << c.port;
  }
}

TEST(IsOwnPort, NoPatternsTakeEveryPlayerAndAnUnknownPortMatchesNone) {
  EXPECT_TRUE(station::IsOwnPort({}, ""));
  EXPECT_TRUE(station::IsOwnPort({}, "1-1"));
  const auto patterns = station::SplitPatterns("1-2.*, ,3-1");
  EXPECT_EQ(patterns, (std::vector<std::string>{"1-2.*", "3-1"}));
  EXPECT_TRUE(station::IsOwnPort(patterns, "3-1"));
  EXPECT_TRUE(station::IsOwnPort(patterns, "1-2.4"));
  EXPECT_FALSE(station::IsOwnPort(patterns, "1-3.4"));
  EXPECT_FALSE(station::IsOwnPort(patterns, ""));
}

TEST(LabelBefore, NumbersByValue) {
  std::vector<std::string> labels = {"B1", "A10", "A2", "A02b", "A1", "A", "10", "9"};
  std::stable_sort(labels.begin(), labels.end(), station::LabelBefore);
  EXPECT_EQ(labels, (std::vector<std::string>{"9", "10", "A", "A1", "A2", "A02b", "A10", "B1"}));
  EXPECT_FALSE(station::LabelBefore("A1", "A1"));
}

TEST_F(StationTest, PlayersStandInTheirSlotsInLabelOrderAndOtherPortsAreNeverWritten) {
  options.slotLabels = {{"1-2.1", "A1"}, {"1-2.3", "A3"}, {"1-2.10", "A10"}, {"1-2.2", "A2"}};
  options.ports = {"1-2.*"};
  options.count = 2;
  std::mutex watching;
  std::vector<std::string> watched;
  options.listenToRun = [&](const RunPlace& place) -> std::shared_ptr<RunEvents> {
    std::lock_guard lock(watching);
    watched.push_back(place.device + " " + place.port + " " + place.label);
    return {};
  };
  station::Station station(options, display);
  // In the order they come: not the order they stand in.
  auto arrival = [](const std::string& key, const std::string& device, const std::string& port) {
    station::Arrival a = Sim(key, device);
    a.port = port;
    return a;
  };
  station.PlayerArrived(arrival("sim1", "sim:chip=0x73,port=1-2.3", "1-2.3"));
  station.PlayerArrived(arrival("sim2", "sim:chip=0xF1,port=1-3.1", "1-3.1"));
  station.PlayerArrived(arrival("sim3", "sim:chip=0x73", ""));
  station.PlayerArrived(arrival("sim4", "sim:chip=0x73,port=1-2.1", "1-2.1"));
  EXPECT_EQ(station.Run(), 0);

  const auto& rows = station.Rows();
  ASSERT_EQ(rows.size(), 6u);
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.name);
  EXPECT_THAT(names, ElementsAre("A1", "A2", "A3", "A10", "1-3.1", "sim3"));
  EXPECT_EQ(rows[0].state, PlayerState::Done);
  EXPECT_EQ(rows[0].port, "1-2.1");
  EXPECT_EQ(rows[1].state, PlayerState::Empty);
  EXPECT_FALSE(rows[1].present);
  EXPECT_EQ(rows[2].state, PlayerState::Done);
  EXPECT_EQ(rows[2].label, "A3");
  EXPECT_EQ(rows[3].state, PlayerState::Empty);
  EXPECT_EQ(rows[4].state, PlayerState::NotOurs);
  EXPECT_EQ(rows[4].note, "port 1-3.1");
  EXPECT_EQ(rows[5].state, PlayerState::NotOurs);
  EXPECT_EQ(rows[5].note, "its port is not known");
  EXPECT_EQ(writes.count("sim:chip=0x73"), 0u) << "never even opened";
  EXPECT_EQ(writes.count("sim:chip=0xF1,port=1-3.1"), 0u) << "never even opened";
  EXPECT_THAT(display.Of("1-3.1"),
              ElementsAre("arrived sim:chip=0xF1,port=1-3.1", "not-ours port 1-3.1"));
  // Each run is watched with its player's place, which its record carries.
  std::sort(watched.begin(), watched.end());
  EXPECT_THAT(watched, ElementsAre("sim:chip=0x73,port=1-2.1 1-2.1 A1",
                                   "sim:chip=0x73,port=1-2.3 1-2.3 A3"));
}

TEST_F(StationTest, APlayerPluggedIntoTheSamePortTakesTheSameRow) {
  options.count = 2;
  station::Station station(options, display);
  display.onEvent = [&](const station::StationEvent& event, const auto&) {
    if (event.kind != station::StationEvent::Ended || display.Count(event.kind) > 1) return;
    station.PlayerLeft("G:");
    station::Arrival again = Sim("H:", "sim:chip=0xF1");
    again.port = "1-4";
    station.PlayerArrived(again);
  };
  station::Arrival first = Sim("G:", "sim:chip=0x73");
  first.port = "1-4";
  station.PlayerArrived(first);
  EXPECT_EQ(station.Run(), 0);
  ASSERT_EQ(station.Rows().size(), 1u);
  EXPECT_EQ(station.Rows()[0].name, "1-4");
  EXPECT_EQ(station.Rows()[0].device, "sim:chip=0xF1");
  EXPECT_EQ(station.Rows()[0].state, PlayerState::Done);
}

}  // namespace
}  // namespace kma::test

namespace kma::test {
namespace {

TEST_F(StationTest, WrittenBeforeComesFromTheHistoryAndFromTheStationsOwnDoneRuns) {
  options.lot = "L-7";
  options.count = 3;
  options.maxRunning = 1;
  options.writtenInLot = [](const std::string& serial) { return serial == "SN-OLD"; };
  station::Station station(options, display);
  auto withSerial = [](const std::string& key, const std::string& serial) {
    station::Arrival a = Sim(key, "sim:chip=0x73,serial=" + serial + ",port=" + key);
    a.serial = serial;
    return a;
  };
  display.onEvent = [&](const station::StationEvent& event, const auto& rows) {
    if (event.kind == station::StationEvent::Ended && rows[event.line].name == "first") {
      station.PlayerArrived(withSerial("again", "SN-1"));
    }
  };
  station.PlayerArrived(withSerial("first", "SN-1"));
  station.PlayerArrived(withSerial("old", "SN-OLD"));
  EXPECT_EQ(station.Run(), 0);
  std::map<std::string, station::PlayerRow> rows;
  for (const auto& row : station.Rows()) rows[row.name] = row;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_FALSE(rows["first"].writtenBefore);
  EXPECT_TRUE(rows["old"].writtenBefore) << "the history has it";
  EXPECT_TRUE(rows["again"].writtenBefore) << "done here before";
  for (auto& [name, row] : rows) EXPECT_EQ(row.state, station::PlayerState::Done) << name;
}

TEST_F(StationTest, WithoutALotNothingIsMarked) {
  options.count = 1;
  bool askedAtAll = false;
  options.writtenInLot = [&](const std::string&) { return askedAtAll = true; };
  station::Station station(options, display);
  station::Arrival a = Sim("first", "sim:chip=0x73");
  a.serial = "SN-OLD";
  station.PlayerArrived(a);
  EXPECT_EQ(station.Run(), 0);
  EXPECT_FALSE(station.Rows()[0].writtenBefore);
  EXPECT_FALSE(askedAtAll);
}

}  // namespace
}  // namespace kma::test
