// The download session: every way a start comes out, as a typed result, and the list of
// listeners that hear the start and its run.

#include "downloader/job/download_session.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "downloader/job/texts.h"
#include "downloader/job/worker_thread.h"
#include "tests/job/job_fixture.h"

namespace kma::test {
namespace {

// Writes down what it hears, one word an event.
struct Heard : RunEvents {
  void RunStarting(const RunPlan& plan) override {
    events.push_back("starting " + std::to_string(plan.copies.size()));
  }
  void Identified(const ChipIdentity& identity) override {
    events.push_back("identified " + std::to_string(identity.DeviceCode()) + " x" +
                     std::to_string(identity.ChipCount()));
  }
  void FormatStarted() override { events.push_back("format"); }
  void CopyLoaded(ImageCopy copy, std::span<const std::uint8_t> bytes) override {
    events.push_back("loaded " + std::to_string(copy.Index()) + (bytes.empty() ? " empty" : ""));
  }
  void RunEnded(const RunOutcome& outcome) override {
    events.push_back(std::string("ended ") + RunEndName(outcome.end));
  }
  std::vector<std::string> events;
};

struct SessionCase {
  const char* name;
  std::string device;  // empty: the open fails
  bool longPath = false;
  bool bigFont = false;                      // a font file larger than any font area
  std::vector<std::uint8_t> allowedChips{};  // empty: every chip
  StartEnd end;
  bool opened;                     // the opener was asked
  std::vector<std::string> heard;  // what a listener hears of the start
};

void PrintTo(const SessionCase& c, std::ostream* os) {
  *os << c.name;
}

class SessionStart : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionStart, ComesOutAsTheTableSays) {
  const SessionCase& c = GetParam();
  RunFiles files(3000, c.bigFont ? 1024 * 1024 + 1 : 40 * 512);
  DownloadSettings settings = files.Settings();
  if (c.longPath) settings.uitPath = std::string(kLongestJobPath + 1, 'u');
  DownloadJob job;
  job.showMessage = [](const std::string&) {};
  DownloadSession session(job);
  session.AllowOnly(c.allowedChips);
  Heard heard;
  session.Listen(heard);
  std::shared_ptr<sim::SimulatedPlayer> player;
  bool asked = false;
  const StartResult start = session.Prepare(settings, [&](std::string& reason) {
    asked = true;
    if (c.device.empty()) {
      reason = "no such device";
      return platform::DeviceHandle{};
    }
    player = OpenPlayer(c.device);
    return platform::DeviceHandle(player);
  });
  EXPECT_EQ(start.end, c.end) << StartEndName(start.end);
  EXPECT_EQ(start.Runs(), c.end == StartEnd::Ready);
  EXPECT_EQ(asked, c.opened);
  EXPECT_EQ(heard.events, c.heard);
  switch (c.end) {
    case StartEnd::PathTooLong:
      EXPECT_EQ(start.reason, kPathTooLongText);
      break;
    case StartEnd::OpenFailed:
      EXPECT_EQ(start.reason, "no such device");
      break;
    case StartEnd::NotIdentified:
      EXPECT_EQ(start.reason, texts::kUnknownChip);
      EXPECT_EQ(start.identity.codes, std::vector<std::uint8_t>{0x12});
      break;
    case StartEnd::ChipRefused:
      EXPECT_EQ(start.identity.DeviceCode(), 0x73);
      break;
    case StartEnd::CopyRefused:
      ASSERT_TRUE(start.copy);
      EXPECT_EQ(start.copy->image, RunImage::Font);
      EXPECT_EQ(start.path, files.fontPath);
      EXPECT_EQ(start.reason, texts::kFileSizeError);
      break;
    case StartEnd::Ready:
      EXPECT_GT(start.progressTotal, 0);
      EXPECT_GT(start.copyRequests, 0);
      EXPECT_EQ(start.plan.copies.size(), 6u);
      break;
    case StartEnd::NoThread:
      break;
  }
  // A start that does not run leaves nothing open.
  if (player && !start.Runs()) {
    EXPECT_FALSE(job.deviceHandle);
  }
}

const SessionCase kSessionCases[] = {
    {.name = "Ready",
     .device = "sim:chip=0x73",
     .end = StartEnd::Ready,
     .opened = true,
     .heard = {"starting 6", "identified 115 x1"}},
    {.name = "PathTooLong",
     .device = "sim:chip=0x73",
     .longPath = true,
     .end = StartEnd::PathTooLong,
     .opened = true,
     .heard = {}},
    {.name = "OpenFailed", .device = "", .end = StartEnd::OpenFailed, .opened = true, .heard = {}},
    // The player was asked: a run that failed, its end told.
    {.name = "NotIdentified",
     .device = "sim:chip=0x12",
     .end = StartEnd::NotIdentified,
     .opened = true,
     .heard = {"starting 6", "ended failed"}},
    // Refused before the format: no run, no end.
    {.name = "CopyRefused",
     .device = "sim:chip=0x73",
     .bigFont = true,
     .end = StartEnd::CopyRefused,
     .opened = true,
     .heard = {"starting 6", "identified 115 x1"}},
    // A chip the front end does not allow (a recipe's): refused once identified, nothing written.
    {.name = "ChipRefused",
     .device = "sim:chip=0x73",
     .allowedChips = {0xF1, 0xD3},
     .end = StartEnd::ChipRefused,
     .opened = true,
     .heard = {"starting 6", "identified 115 x1"}},
    {.name = "ChipAllowed",
     .device = "sim:chip=0x73",
     .allowedChips = {0xF1, 0x73},
     .end = StartEnd::Ready,
     .opened = true,
     .heard = {"starting 6", "identified 115 x1"}},
};

INSTANTIATE_TEST_SUITE_P(Table, SessionStart, ::testing::ValuesIn(kSessionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every listener hears the run, in the order they were added; one added after the start hears
// its plan and identification first. Each copy's bytes come with its load.
TEST(DownloadSession, EveryListenerHearsTheWholeRun) {
  RunFiles files;
  DownloadJob job;
  job.showMessage = [](const std::string&) {};
  job.endPauseMilliseconds = 0;
  DownloadSession session(job);
  Heard first;
  session.Listen(first);
  auto player = OpenPlayer("sim:chip=0xD3,chips=2");
  const StartResult start = session.Prepare(
      files.Settings(), [&](std::string&) { return platform::DeviceHandle(player); });
  ASSERT_TRUE(start.Runs()) << start.reason;
  auto late = std::make_shared<Heard>();
  session.Listen(late);
  WorkerThread worker;
  ASSERT_EQ(session.Start(worker), StartEnd::Ready);
  worker.Join();
  const std::vector<std::string> run = {
      "starting 6", "identified 211 x2", "format",   "identified 211 x2", "loaded 0",  "loaded 1",
      "loaded 2",   "loaded 3",          "loaded 4", "loaded 5",          "ended done"};
  EXPECT_EQ(first.events, run);
  EXPECT_EQ(late->events, run);
  EXPECT_FALSE(job.deviceHandle) << "the run closed its device";
}

// The player went away in the middle: the run's end carries the cause; a stop request wins.
TEST(DownloadSession, APlayerThatLeftIsTheRunsCause) {
  for (const bool stopped : {false, true}) {
    RunFiles files;
    DownloadJob job;
    job.showMessage = [](const std::string&) {};
    job.endPauseMilliseconds = 0;
    DownloadSession session(job);
    struct Outcome : RunEvents {
      void RunEnded(const RunOutcome& o) override { outcome = o; }
      RunOutcome outcome;
    } outcome;
    session.Listen(outcome);
    // Fails from the 400th request on, as a pulled cable does, having told the session.
    struct Leaves : platform::ScsiDevice {
      Leaves(platform::DeviceHandle inner, DownloadSession& s, bool stop)
          : inner(std::move(inner)), session(s), stop(stop) {}
      int Send(const platform::ScsiRequest& request) override {
        if (++sent == 400) {
          session.PlayerLeft();
          if (stop) session.StopRequested();
        }
        return sent >= 400 ? 0 : inner->Send(request);
      }
      void Close() override { inner->Close(); }
      platform::DeviceHandle inner;
      DownloadSession& session;
      bool stop;
      int sent = 0;
    };
    auto player = OpenPlayer("sim:chip=0x73");
    ASSERT_TRUE(session
                    .Prepare(files.Settings(),
                             [&](std::string&) -> platform::DeviceHandle {
                               return std::make_shared<Leaves>(player, session, stopped);
                             })
                    .Runs());
    WorkerThread worker;
    ASSERT_EQ(session.Start(worker), StartEnd::Ready);
    worker.Join();
    if (stopped) {
      EXPECT_EQ(outcome.outcome.end, RunEnd::Interrupted);
      EXPECT_EQ(outcome.outcome.cause, RunCause::None);
    } else {
      EXPECT_NE(outcome.outcome.end, RunEnd::Done);
      EXPECT_EQ(outcome.outcome.cause, RunCause::PulledOut);
    }
  }
}

}  // namespace
}  // namespace kma::test
