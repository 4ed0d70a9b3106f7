// A station that checks players against the files instead of writing them: reads only, each
// check ended done or failed by its copies, and recorded in the history as a verification.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "history/run_recorder.h"
#include "station/station.h"
#include "tests/station/station_fixture.h"

namespace kma::test {
namespace {

using station::PlayerState;

TEST_F(StationTest, AVerifyingStationChecksEveryPlayerWithReadsAloneAndRecordsAVerification) {
  // A player written by a station, kept in its flash file.
  const std::string written = "sim:chip=0x73,file=" + (folder.Path() / "p.flash").string();
  {
    options.count = 1;
    station::Station station(options, display);
    station.PlayerArrived(Sim("w", written));
    ASSERT_EQ(station.Run(), 0);
  }
  writes.clear();
  records.clear();
  RecordingDisplay checks;
  options.verifyOnly = true;
  options.count = 2;
  std::mutex recorded;
  std::vector<history::RunRecord> history;
  options.listenToRun = [&](const RunPlace& place) -> std::shared_ptr<RunEvents> {
    return std::make_shared<history::RunRecorder>(
        history::RunSource{{"kmaflash station verify", "test"}, place.device, ""},
        [&](const history::RunRecord& record) {
          std::lock_guard lock(recorded);
          history.push_back(record);
        });
  };
  station::Station station(options, checks);
  station.PlayerArrived(Sim("whole", written));
  station.PlayerArrived(Sim("blank", "sim:chip=0x73"));  // formatted, never written
  EXPECT_EQ(station.Run(), 1);                           // one check failed

  ASSERT_EQ(station.Rows().size(), 2u);
  EXPECT_EQ(station.Rows()[0].state, PlayerState::Done) << station.Rows()[0].note;
  EXPECT_EQ(station.Rows()[1].state, PlayerState::Failed);
  // A check only reads: the player is as usable as it was.
  EXPECT_FALSE(station.Rows()[1].needsWholeDownload);
  EXPECT_NE(station.Rows()[1].note.find("IMPM copy not found"), std::string::npos)
      << station.Rows()[1].note;
  for (const auto& [device, count] : writes) EXPECT_EQ(count.load(), 0) << device;
  ASSERT_EQ(records.size(), 2u);
  for (const auto& record : records) EXPECT_TRUE(record.verification);

  // The history keeps each check: its copies read back, none written.
  ASSERT_EQ(history.size(), 2u);
  std::sort(history.begin(), history.end(),
            [](const auto& a, const auto& b) { return a.device < b.device; });
  const history::RunRecord& blank = history[0];
  const history::RunRecord& whole = history[1];
  EXPECT_EQ(whole.program, "kmaflash station verify");
  EXPECT_EQ(whole.end, history::kEndDone);
  EXPECT_EQ(whole.message, "all six copies whole");
  ASSERT_EQ(whole.copies.size(), 6u);
  for (const auto& copy : whole.copies) {
    EXPECT_FALSE(copy.written);
    EXPECT_TRUE(copy.readBack);
    EXPECT_GT(copy.area, 0);
  }
  EXPECT_EQ(blank.end, history::kEndFailed);
  for (const auto& copy : blank.copies) EXPECT_FALSE(copy.readBack || copy.written);
}

}  // namespace
}  // namespace kma::test
