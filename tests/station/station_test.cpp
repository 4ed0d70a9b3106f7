// The station on simulated players: which players are taken, how runs go on side by side, end
// and stop, and how a disk another program has is left alone.

#include "station/station.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "downloader/job/run_events.h"
#include "downloader/job/texts.h"
#include "tests/station/station_fixture.h"

namespace kma::test {
namespace {

using station::PlayerState;
using station::StationEvent;
using ::testing::ElementsAre;

// Runs whole stations on simulated players to see which are taken and how runs overlap, fail, stop
// and are reported. A test sets the options and any HoldAt first, since a hold is taken up when
// the device is opened, then builds the station, hooks display.onEvent, tells of arrivals and
// calls Run. The hook steers a run under way: a held device keeps it at one request until Release.
// Rows, totals, records and write counts are mostly judged after Run has returned. A station
// without a count needs an interrupt or a failing source to end.
TEST_F(StationTest, WritesEveryPlayerAndEndsAfterCountRuns) {
  options.count = 3;
  const std::vector<std::string> devices = {"sim:chip=0x73", "sim:chip=0xF1",
                                            "sim:chip=0x76,chips=2"};
  // Each run held inside until all three run: all at once by default.
  for (const auto& device : devices) HoldAt(device, 600);
  station::Station station(options, display);
  display.onEvent = [&](const StationEvent& event, const auto&) {
    // The display records an event before it calls the hook, so the count already includes this
    // one.
    if (event.kind != StationEvent::Started || display.Count(StationEvent::Started) < 3) return;
    // A run may not have reached its held request yet. That does no harm: the release is
    // remembered, and the request then passes without waiting.
    for (const auto& device : devices) Holder(device)->Release();
  };
  station.PlayerArrived(Sim("sim1", devices[0]));
  station.PlayerArrived(Sim("sim2", devices[1]));
  station.PlayerArrived(Sim("sim3", devices[2]));
  EXPECT_EQ(station.Run(), 0);

  ASSERT_EQ(station.Rows().size(), 3u);
  for (const auto& row : station.Rows()) {
    EXPECT_EQ(row.state, PlayerState::Done) << row.name << " " << row.note;
    EXPECT_EQ(row.percent, 100);
    EXPECT_EQ(row.step, texts::kStatusCompleted);
  }
  EXPECT_EQ(station.Rows()[2].chip, "0x76 x2");
  // Of leaves out progress and status events, whose number depends on the run, so the list can be
  // compared whole.
  EXPECT_THAT(display.Of("sim2"),
              ElementsAre("arrived sim:chip=0xF1", "identified 0xF1", "started", "ended done"));
  EXPECT_EQ(station.Totals().done, 3);
  EXPECT_EQ(station.Totals().failed, 0);
  EXPECT_EQ(station.Totals().running, 0);
  EXPECT_EQ(display.mostRunning, 3);
  // One record for each run, added through the recordRun option that the fixture sets.
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) {
    EXPECT_TRUE(record.done);
    EXPECT_GT(record.requests, 1000u);
    EXPECT_NE(record.chipCode, 0);
  }
  EXPECT_EQ(display.events.back().kind, StationEvent::Finished);
}

TEST_F(StationTest, AnUnsupportedChipIsShownAsIgnoredAndNeverWritten) {
  station::Station station(options, display);
  display.onEvent = [&](const StationEvent& event, const auto&) {
    if (event.kind != StationEvent::Ignored && event.kind != StationEvent::Ended) return;
    // Waits for both refusals and both ends, in whatever order they come. An interrupt while a run
    // goes on would be refused, and the station would not end.
    if (display.Count(StationEvent::Ignored) == 2 && display.Count(StationEvent::Ended) == 2) {
      station.Interrupt();  // nothing runs any more: the station ends
    }
  };
  station.PlayerArrived(Sim("odd", "sim:chip=0x42"));
  station.PlayerArrived(Sim("bad", "sim:chip=0x99,bad=3"));
  station.PlayerArrived(Sim("ok1", "sim:chip=0x73"));
  station.PlayerArrived(Sim("ok2", "sim:chip=0x75"));
  EXPECT_EQ(station.Run(), 0);

  EXPECT_EQ(station.Rows()[0].state, PlayerState::Ignored);
  EXPECT_EQ(station.Rows()[0].note, std::string("chip 0x42: ") + texts::kUnknownChip);
  EXPECT_EQ(station.Rows()[1].state, PlayerState::Ignored);
  EXPECT_EQ(writes["sim:chip=0x42"].load(), 0);
  EXPECT_EQ(writes["sim:chip=0x99,bad=3"].load(), 0);
  // A count above zero for a player that was taken shows that the counter works, which gives the
  // two zeros above their meaning.
  EXPECT_GT(writes["sim:chip=0x73"].load(), 0);
  EXPECT_EQ(station.Totals().done, 2);
}

TEST_F(StationTest, AFailedRunFailsTheStationAndTheOthersGoOn) {
  // A failed run counts as well: one done and one failed make the 2 that end the station.
  options.count = 2;
  station::Station station(options, display);
  station.PlayerArrived(Sim("sim1", "sim:chip=0x73,fail-after=400"));
  station.PlayerArrived(Sim("sim2", "sim:chip=0x73"));
  EXPECT_EQ(station.Run(), 1);

  EXPECT_EQ(station.Rows()[0].state, PlayerState::Failed);
  EXPECT_EQ(station.Rows()[0].step, texts::kStatusFailed);
  // The run formatted the player and failed: it needs a whole download; the other does not.
  EXPECT_TRUE(station.Rows()[0].needsWholeDownload);
  EXPECT_FALSE(station.Rows()[1].needsWholeDownload);
  EXPECT_EQ(station.Rows()[1].state, PlayerState::Done);
  EXPECT_EQ(station.Totals().failed, 1);
  EXPECT_EQ(station.Totals().done, 1);
  ASSERT_EQ(records.size(), 2u);
  // The two runs go on side by side and either may be recorded first, so the failed one is found
  // by its device.
  const auto& failed =
      records[0].device == "sim:chip=0x73,fail-after=400" ? records[0] : records[1];
  EXPECT_FALSE(failed.done);
  EXPECT_FALSE(failed.message.empty());
}

TEST_F(StationTest, NoMoreThanMaxRunAtOnce) {
  options.count = 4;
  options.maxRunning = 2;
  std::vector<std::string> devices;
  for (int i = 1; i <= 4; ++i) {
    // The bad= part makes the four strings differ: holds and holders are kept by device string,
    // and equal ones would share an entry.
    devices.push_back("sim:chip=0x73,bad=" + std::to_string(i));
    HoldAt(devices.back(), 600);
  }
  station::Station station(options, display);
  std::vector<std::string> started;
  display.onEvent = [&](const StationEvent& event, const auto& rows) {
    if (event.kind != StationEvent::Started) return;
    started.push_back(rows[event.line].device);
    // The first two are held until both run; the others go straight through.
    if (started.size() == 2) {
      // Letting both go only now makes sure that they overlap. Released one by one, the first
      // could end before the second starts, and the peak would be 1.
      for (const auto& device : started) Holder(device)->Release();
    } else if (started.size() > 2) {
      Holder(started.back())->Release();
    }
  };
  for (int i = 1; i <= 4; ++i)
    station.PlayerArrived(Sim("sim" + std::to_string(i), devices[i - 1]));
  EXPECT_EQ(station.Run(), 0);
  // Exactly 2: the limit was reached and not passed.
  EXPECT_EQ(display.mostRunning, 2);
  EXPECT_EQ(station.Totals().done, 4);
}

TEST_F(StationTest, AnUnpluggedPlayerFailsItsRunAndTheOtherGoesOn) {
  options.count = 2;
  HoldAt("sim:chip=0x73,bad=1", 600);  // well inside the run
  station::Station station(options, display);
  display.onEvent = [&](const StationEvent& event, const auto& rows) {
    if (event.kind == StationEvent::Started && rows[event.line].name == "a") {
      // Makes sure the run is at its 600th request before the player goes, so that some progress
      // has been made. A failing ASSERT here leaves only the hook, not the test.
      ASSERT_TRUE(Holder("sim:chip=0x73,bad=1")->WaitUntilHeld());
      station.PlayerLeft("a");
    }
    // The run goes on only after the station has shown the player as gone, so it cannot end as
    // done first.
    if (event.kind == StationEvent::Left) Holder("sim:chip=0x73,bad=1")->Release();
  };
  station.PlayerArrived(Sim("a", "sim:chip=0x73,bad=1"));
  station.PlayerArrived(Sim("b", "sim:chip=0x73,bad=2"));
  EXPECT_EQ(station.Run(), 1);

  const auto& a = station.Rows()[0];
  EXPECT_EQ(a.state, PlayerState::Failed);
  EXPECT_FALSE(a.present);
  EXPECT_EQ(a.step, texts::kStatusFailed);  // the failure end of the run
  EXPECT_TRUE(a.pulledOut);
  EXPECT_GT(a.percent, 0);  // how far the run got, not the bar's return to 0
  EXPECT_LT(a.percent, 100);
  EXPECT_GE(a.runMilliseconds, 0);
  const auto& b = station.Rows()[1];
  EXPECT_EQ(b.state, PlayerState::Done);
  EXPECT_FALSE(b.pulledOut);
  EXPECT_EQ(b.percent, 100);
  EXPECT_NE(b.runStarted, std::chrono::steady_clock::time_point{});
  EXPECT_GE(b.runMilliseconds, 0);
  // The pulled-out player still gets its end: the failure comes after the left event and is the
  // last one told of it.
  EXPECT_EQ(display.Of("a").back(), "ended failed");
}

TEST_F(StationTest, APlayerSetToLeaveAtAPercentIsPulledOutInTheMiddleOfItsRun) {
  options.count = 1;
  station::Station station(options, display);
  station::Arrival arrival = Sim("p", "sim:chip=0x73");
  // Set by hand, as the helper Sim fills in only the key, name, device and leave flag.
  arrival.leaveAtPercent = 40;
  station.PlayerArrived(arrival);
  EXPECT_EQ(station.Run(), 1);
  const auto& p = station.Rows()[0];
  EXPECT_EQ(p.state, PlayerState::Failed);
  EXPECT_TRUE(p.pulledOut);
  EXPECT_FALSE(p.present);
  // The player goes once 40 is reached, and the row keeps how far the run got.
  EXPECT_GE(p.percent, 40);
  EXPECT_LT(p.percent, 100);
  // Pulled out first; its run then ends at its next request.
  const auto events = display.Of("p");
  const auto left = std::find(events.begin(), events.end(), "left");
  ASSERT_NE(left, events.end());
  // Searches only the events before "left". Not finding "started" there would give back the end of
  // that range, which is left itself.
  EXPECT_NE(std::find(events.begin(), left, "started"), left);
  EXPECT_EQ(events.back(), "ended failed");
}

TEST_F(StationTest, ADonePlayerStaysDoneUntilPluggedInAgain) {
  options.count = 2;
  station::Station station(options, display);
  int ended = 0;
  display.onEvent = [&](const StationEvent& event, const auto&) {
    // The counter moves only on Ended events, since the first test returns before it otherwise.
    // Just the first end acts; without that the player would be plugged in again after its second
    // run too.
    if (event.kind != StationEvent::Ended || ++ended != 1) return;
    // Told again while present: nothing new. Pulled out and plugged in: a new run.
    station.PlayerArrived(Sim("p", "sim:chip=0x73"));
    station.PlayerLeft("p");
    station.PlayerArrived(Sim("p", "sim:chip=0x73"));
  };
  station.PlayerArrived(Sim("p", "sim:chip=0x73"));
  EXPECT_EQ(station.Run(), 0);
  EXPECT_THAT(display.Of("p"), ElementsAre("arrived sim:chip=0x73", "identified 0x73", "started",
                                           "ended done", "left", "arrived sim:chip=0x73",
                                           "identified 0x73", "started", "ended done"));
  // The key decides the row: the player that came back uses its old one, while the tally counts
  // both runs.
  ASSERT_EQ(station.Rows().size(), 1u);
  EXPECT_EQ(station.Totals().done, 2);
}

TEST_F(StationTest, ALeavingPlayerIsUnpluggedAfterItsRun) {
  options.count = 1;
  station::Station station(options, display);
  // The third argument sets the leave flag of the arrival; Sim does not read it out of the device
  // string.
  station.PlayerArrived(Sim("p", "sim:chip=0x73,leave=1", true));
  EXPECT_EQ(station.Run(), 0);
  // The leaving is still shown although the end of the run already reached the count of 1.
  EXPECT_THAT(display.Of("p"), ElementsAre("arrived sim:chip=0x73,leave=1", "identified 0x73",
                                           "started", "ended done", "left"));
  EXPECT_FALSE(station.Rows()[0].present);
  EXPECT_EQ(station.Rows()[0].state, PlayerState::Done);
}

TEST_F(StationTest, AnInterruptWithNothingRunningEndsTheStation) {
  station::Station station(options, display);
  station.PlayerArrived(Sim("odd", "sim:chip=0x42"));
  display.onEvent = [&](const StationEvent& event, const auto&) {
    // The only player was ignored, so no run is under way and the first interrupt is enough,
    // without a Refused event.
    if (event.kind == StationEvent::Ignored) station.Interrupt();
  };
  EXPECT_EQ(station.Run(), 0);
  EXPECT_EQ(display.events.back().kind, StationEvent::Finished);
  EXPECT_EQ(display.Count(StationEvent::Refused), 0);
}

// A run held at a request while the interrupts come; the clock as the test sets it.
class StationInterruptTest : public StationTest {
 protected:
  StationInterruptTest() {
    // The station reads the time through this function, so a test moves now forward and does not
    // have to wait for seconds to pass.
    options.clock = [this] { return now; };
    HoldAt("sim:chip=0x73", 600);
  }
  std::chrono::steady_clock::time_point now{};
};

TEST_F(StationInterruptTest, TheFirstIsRefusedAndASecondWithinFiveSecondsStopsEveryRun) {
  station::Station station(options, display);
  display.onEvent = [&](const StationEvent& event, const auto&) {
    if (event.kind == StationEvent::Started && event.line == 0) {
      ASSERT_TRUE(Holder("sim:chip=0x73")->WaitUntilHeld());
      // With a run under way this one is only refused. The Refused event then leads to the second
      // interrupt, and Stopping to the release.
      station.Interrupt();
    } else if (event.kind == StationEvent::Refused) {
      // 4 seconds lie within the 5 in which a second interrupt counts as meant.
      now += std::chrono::seconds(4);
      station.Interrupt();
    } else if (event.kind == StationEvent::Stopping) {
      // The run stays held until the station has said it is stopping, so it cannot finish by
      // itself before that.
      Holder("sim:chip=0x73")->Release();
    }
  };
  station.PlayerArrived(Sim("a", "sim:chip=0x73"));
  EXPECT_EQ(station.Run(), 1);
  EXPECT_EQ(display.Count(StationEvent::Refused), 1);
  EXPECT_EQ(display.Count(StationEvent::Stopping), 1);
  EXPECT_EQ(station.Rows()[0].state, PlayerState::Failed);
  EXPECT_EQ(station.Rows()[0].step, texts::kStatusFailed);
}

TEST_F(StationInterruptTest, ASecondAfterFiveSecondsIsRefusedAgainAndTheRunEndsDone) {
  options.count = 1;
  station::Station station(options, display);
  display.onEvent = [&](const StationEvent& event, const auto&) {
    if (event.kind == StationEvent::Started) {
      ASSERT_TRUE(Holder("sim:chip=0x73")->WaitUntilHeld());
      station.Interrupt();
    } else if (event.kind == StationEvent::Refused) {
      // 6 seconds are past the 5, so the next interrupt counts as a first one again.
      now += std::chrono::seconds(6);
      if (display.Count(StationEvent::Refused) == 1) {
        station.Interrupt();
      } else {
        // After the second refusal the run is let go and ends done, which reaches the count and
        // ends the station.
        Holder("sim:chip=0x73")->Release();
      }
    }
  };
  station.PlayerArrived(Sim("a", "sim:chip=0x73"));
  EXPECT_EQ(station.Run(), 0);
  EXPECT_EQ(display.Count(StationEvent::Refused), 2);
  EXPECT_EQ(display.Count(StationEvent::Stopping), 0);
  EXPECT_EQ(station.Rows()[0].state, PlayerState::Done);
}

TEST_F(StationTest, ADiskAnotherProgramHasIsShownInUseAndNeverWritten) {
  // The flash is kept in a file, so two openings of this string mean the same disk and the second
  // finds it in use.
  const std::string device = "sim:chip=0x73,file=" + (folder.Path() / "p.flash").string();
  std::string error;
  platform::DeviceHandle other = devices::OpenDevice(device, error);
  ASSERT_TRUE(other) << error;

  options.count = 1;
  station::Station station(options, display);
  display.onEvent = [&](const StationEvent& event, const auto&) {
    // The other program lets go; plugged in again, the player is taken.
    if (event.kind == StationEvent::InUse) {
      // The order matters: the disk must be free before the player is told of again, and the
      // player must have left first, because an arrival of a present player is taken as nothing
      // new.
      other->Close();
      station.PlayerLeft("p");
      station.PlayerArrived(Sim("p", device));
    }
  };
  station.PlayerArrived(Sim("p", device));
  EXPECT_EQ(station.Run(), 0);
  EXPECT_THAT(display.Of("p"), ::testing::Contains(::testing::StartsWith("in-use ")));
  // The in-use event did not use up the count of 1, which the later run reached.
  EXPECT_EQ(station.Rows()[0].state, PlayerState::Done);
  EXPECT_EQ(station.Totals().done, 1);
}

TEST_F(StationTest, TwoStationsOnOnePlayerWriteItOnce) {
  const std::string device = "sim:chip=0x73,file=" + (folder.Path() / "p.flash").string();
  options.count = 1;
  HoldAt(device, 600);
  station::Station first(options, display);
  RecordingDisplay secondDisplay;
  station::StationOptions secondOptions = options;
  // The copied options carry the fixture's opener, which counts writes and sets up holds for the
  // first station. The second opens its devices plainly and stays out of both.
  secondOptions.openDevice = [](const std::string& name, std::string& error, bool& inUse) {
    return devices::OpenDeviceOrTellInUse(name, error, inUse);
  };
  station::Station second(secondOptions, secondDisplay);
  secondDisplay.onEvent = [&](const StationEvent& event, const auto&) {
    if (event.kind == StationEvent::InUse) {
      // Being in use is not a run, so the count will not end the second station; the interrupt
      // does. Only then is the first station's run released, so the disk was taken the whole time.
      second.Interrupt();
      Holder(device)->Release();
    }
  };
  display.onEvent = [&](const StationEvent& event, const auto&) {
    if (event.kind == StationEvent::Started) {
      ASSERT_TRUE(Holder(device)->WaitUntilHeld());
      // The second station hears of the player only while the first is held inside its run, so the
      // clash is certain and does not depend on timing.
      second.PlayerArrived(Sim("p", device));
    }
  };
  // Both stations must run at once, and Run returns only when its station has ended. The join
  // below comes before the second station's rows are read.
  std::thread secondThread([&] { EXPECT_EQ(second.Run(), 0); });
  first.PlayerArrived(Sim("p", device));
  EXPECT_EQ(first.Run(), 0);
  secondThread.join();
  EXPECT_EQ(first.Rows()[0].state, PlayerState::Done);
  EXPECT_EQ(second.Rows()[0].state, PlayerState::InUse);
  EXPECT_EQ(secondDisplay.Count(StationEvent::Started), 0);
}

TEST_F(StationTest, AFailingSourceEndsTheStation) {
  station::Station station(options, display);
  // Told before Run, the failure is kept: Run returns 1, and the reason becomes the text of the
  // Finished event.
  station.SourceFailed("no more notices");
  EXPECT_EQ(station.Run(), 1);
  EXPECT_EQ(display.events.back().kind, StationEvent::Finished);
  EXPECT_EQ(display.events.back().text, "no more notices");
}

}  // namespace
}  // namespace kma::test

namespace kma::test {
namespace {

TEST_F(StationTest, EachRunIsWatchedFromItsStartToItsEnd) {
  options.count = 2;
  // Guards starts and ends, as runs that go on side by side may report at the same time. Declared
  // before the station, all three outlive it.
  std::mutex watched;
  std::vector<std::string> starts;
  int ends = 0;
  // Counts its run's end; made when the run is let go.
  struct End : RunEvents {
    End(std::mutex& m, int& n) : m(m), n(n) {}
    void RunEnded(const RunOutcome&) override {
      std::lock_guard lock(m);
      ++n;
    }
    std::mutex& m;
    int& n;
  };
  // Called for a run and not for an arrival: the unsupported player gets no listener and is
  // missing from starts.
  options.listenToRun = [&](const RunPlace& place) -> std::shared_ptr<RunEvents> {
    std::lock_guard lock(watched);
    starts.push_back(place.device);
    return std::make_shared<End>(watched, ends);
  };
  station::Station station(options, display);
  station.PlayerArrived(Sim("a", "sim:chip=0x73"));
  station.PlayerArrived(Sim("odd", "sim:chip=0x42"));
  station.PlayerArrived(Sim("b", "sim:chip=0x73,fail-after=500"));
  station.Run();
  // Which of the two runs starts first is not fixed, so the list is sorted before it is compared.
  std::sort(starts.begin(), starts.end());
  EXPECT_THAT(starts, ElementsAre("sim:chip=0x73", "sim:chip=0x73,fail-after=500"));
  // Both the done run and the failed one report an end.
  EXPECT_EQ(ends, 2);
}

}  // namespace
}  // namespace kma::test

namespace kma::test {
namespace {

TEST_F(StationTest, APlayerWhoseAreasCannotHoldACopyIsNeverWritten) {
  // A UI file far larger than the UI area of a small flash.
  options.settings.uitPath =
      folder.Write("big.uit", PackImage(std::vector<std::uint8_t>(3 * 1024 * 1024, 0x5A)));
  station::Station station(options, display);
  display.onEvent = [&](const StationEvent& event, const auto&) {
    if (event.kind == StationEvent::Ignored) station.Interrupt();
  };
  station.PlayerArrived(Sim("p", "sim:chip=0x73"));
  EXPECT_EQ(station.Run(), 0);
  EXPECT_EQ(station.Rows()[0].state, PlayerState::Ignored);
  // The chip is supported, so the refusal is about the image: the note names the one that does not
  // fit.
  EXPECT_TRUE(station.Rows()[0].note.starts_with("UIT: ")) << station.Rows()[0].note;
  EXPECT_TRUE(station.Rows()[0].note.ends_with("; nothing written")) << station.Rows()[0].note;
  EXPECT_EQ(writes["sim:chip=0x73"].load(), 0);
}

}  // namespace
}  // namespace kma::test

namespace kma::test {
namespace {

// The tiles draw a run's end by the window's rule: a run that fails leaves its bar where it got
// to, on 16 KiB and 128 KiB blocks alike, and the format's first report shows. Here the format
// writes a damaged kernel block, so the identification after it fails.
TEST_F(StationTest, AFailedRunsBarStaysWhereTheRunGotTo) {
  for (const char* chip : {"0x73", "0xF1"}) {
    SCOPED_TRACE(chip);
    options.count = 1;
    // New for each chip, as is the hook, which would otherwise go on writing into the list of the
    // round before.
    std::vector<std::int64_t> shown;
    display.onEvent = [&](const StationEvent& event, const std::vector<station::PlayerRow>&) {
      if (event.kind == StationEvent::Progress) shown.push_back(event.number);
    };
    station::Station station(options, display);
    station.PlayerArrived(Sim("p", std::string("sim:chip=") + chip + ",kernel-checksum=bad"));
    station.Run();
    // The format's 1, then nothing new: the end's 100 leaves the bar as it was.
    ASSERT_FALSE(shown.empty());
    EXPECT_GE(shown[0], 1);
    for (const std::int64_t position : shown) {
      // Only two values may occur: the first one shown and 0, to which the bar may return. A 100
      // would mean that the end of a failed run had filled the bar.
      EXPECT_TRUE(position == shown[0] || position == 0) << position;
    }
  }
}

// The pause at a run's end holds a window's full bar; a station without a window (the terminal
// station, a script's) ends its runs at once unless its options ask for the pause.
TEST_F(StationTest, AStationWithoutAWindowEndsItsRunsWithoutAPause) {
  for (const std::optional<std::int32_t> asked :
       {std::optional<std::int32_t>(), std::optional<std::int32_t>(7)}) {
    options.endPauseMilliseconds = asked;
    // Unset gives 0, and 7 stays 7.
    EXPECT_EQ(station::EndPauseOf(options), asked.value_or(0));
  }
  // And a run of a station without the option ends as any other.
  options.count = 1;
  // The fixture sets 0 itself, so the option has to be cleared for the default to be tried in a
  // real run.
  options.endPauseMilliseconds.reset();
  station::Station station(options, display);
  station.PlayerArrived(Sim("p", "sim:chip=0xF1"));
  EXPECT_EQ(station.Run(), 0);
}

TEST_F(StationTest, ARunningRowShowsTheTimeLeftOnceItsPaceIsSteady) {
  // A clock that moves 200 ms at every look: a steady pace, without waiting.
  std::atomic<std::int64_t> ticks{0};
  options.clock = [&ticks] {
    // The first look gives 200 ms, the second 400 ms and so on. The counter is atomic, so looks
    // from different threads still get times of their own.
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(200 * ++ticks));
  };
  options.count = 1;
  std::vector<std::int64_t> shown;
  display.onEvent = [&](const StationEvent& event, const std::vector<station::PlayerRow>& rows) {
    // Taken while the event is shown, because the row forgets its time left when the run ends.
    if (event.kind == StationEvent::Progress) shown.push_back(rows[event.line].secondsLeft);
  };
  station::Station station(options, display);
  station.PlayerArrived(Sim("p", "sim:chip=0x73"));
  ASSERT_EQ(station.Run(), 0);
  // Unknown at first, then known, and less at the end than when first known.
  ASSERT_FALSE(shown.empty());
  // -1 stands for not known: at the first progress there is no pace to reckon with yet.
  EXPECT_EQ(shown.front(), -1);
  const auto first = std::find_if(shown.begin(), shown.end(), [](auto s) { return s >= 0; });
  ASSERT_NE(first, shown.end());
  // Compares only the last value with the first known one, so the estimate may rise for a while in
  // between.
  EXPECT_LT(shown.back(), *first);
  EXPECT_GE(shown.back(), 0);
  EXPECT_EQ(station.Rows()[0].secondsLeft, -1);  // gone once the run has ended
}

}  // namespace
}  // namespace kma::test
