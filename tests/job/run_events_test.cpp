// The run's events: what a run tells its listener, among its reports, for each way it can end.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "downloader/job/run_copies.h"
#include "downloader/job/run_events.h"
#include "downloader/job/texts.h"
#include "tests/job/job_fixture.h"
#include "tests/support/recording_events.h"

namespace kma {
namespace {

using test::RecordingEvents;
using test::RunFixture;

// A device that says closing it went wrong, as a simulated player whose flash file could not be
// saved does, and tells whether it was closed.
class FailingSave : public platform::ScsiDevice {
 public:
  explicit FailingSave(platform::DeviceHandle inner) : inner_(std::move(inner)) {}
  int Send(const platform::ScsiRequest& request) override { return inner_->Send(request); }
  void Close() override {
    closed = true;
    inner_->Close();
  }
  std::string CloseError() const override {
    return closed ? "flash file could not be saved" : std::string();
  }
  bool closed = false;

 private:
  platform::DeviceHandle inner_;
};

// A run with its events in the notifier's list, so that their order among the reports shows.
struct EventRun : RunFixture {
  explicit EventRun(const std::string& device) : RunFixture(device) {}
  PrepareResult Prepare() {
    job.events = &listener;
    return RunFixture::Prepare(run.Settings());
  }
  // The lines of the events alone.
  std::vector<std::string> Events() const {
    std::vector<std::string> lines;
    std::copy_if(notifier.events.begin(), notifier.events.end(), std::back_inserter(lines),
                 [](const std::string& line) { return line.starts_with("event "); });
    return lines;
  }
  RecordingEvents listener{notifier.events};
};

std::vector<std::string> WholeCopy(const std::string& copy) {
  return {"event started " + copy, "event written " + copy, "event read back " + copy};
}

TEST(RunEvents, ADoneRunTellsEachCopyAndItsEndAfterTheEndTextOnceTheDeviceIsClosed) {
  EventRun f("sim:chip=0x73");
  ASSERT_EQ(f.Prepare(), PrepareResult::Ready);
  ASSERT_TRUE(f.Run());

  std::vector<std::string> expected = {"event format"};
  for (const CopyRow& row : kCopyTable) {
    for (const std::string& line : WholeCopy(CopyName(row.copy))) expected.push_back(line);
  }
  expected.push_back("event ended done");
  EXPECT_EQ(f.Events(), expected);

  // The events come among the reports: each copy's start right after its status text, and the
  // end after the end's reports, before Start is enabled again.
  const auto& all = f.notifier.events;
  const auto at = [&all](const std::string& line) {
    return std::find(all.begin(), all.end(), line) - all.begin();
  };
  EXPECT_EQ(at("event started UIT copy"),
            at(std::string("status ") + texts::kStatusTransferUit) + 1);
  EXPECT_EQ(at("event ended done"), at("progress 0") + 1);
  EXPECT_EQ(at("enable-start"), at("event ended done") + 1);

  ASSERT_EQ(f.listener.outcomes.size(), 1u);
  const RunOutcome& outcome = f.listener.outcomes[0];
  EXPECT_EQ(outcome.skippedCopies, 0);
  EXPECT_TRUE(outcome.message.empty());
  EXPECT_TRUE(outcome.closeError.empty());
  // One count: identification before the run included.
  EXPECT_EQ(outcome.requests, static_cast<std::int64_t>(f.log->requests.size()));
  EXPECT_FALSE(f.job.deviceHandle);
}

TEST(RunEvents, EachEndIsToldWithWhatTheRunGotThrough) {
  struct Case {
    const char* name;
    std::string device;
    bool wrongUitKey;
    RunEnd end;
    std::string message;
    std::vector<std::string> copyEvents;  // every event between the format and the end
  };
  std::vector<std::string> allWhole;
  for (const CopyRow& row : kCopyTable) {
    for (const std::string& line : WholeCopy(CopyName(row.copy))) allWhole.push_back(line);
  }
  std::vector<std::string> uitSkipped = allWhole;
  // The UIT copies start, but neither is written.
  uitSkipped.erase(std::remove_if(uitSkipped.begin(), uitSkipped.end(),
                                  [](const std::string& line) {
                                    return line.find(" UIT ") != std::string::npos &&
                                           !line.starts_with("event started");
                                  }),
                   uitSkipped.end());
  for (const Case& c : {
           // Sector 165 lies in the IMPM image's primary copy: written, never read back whole.
           Case{"read-back differs",
                "sim:chip=0x73,flip=165",
                false,
                RunEnd::Aborted,
                texts::kReadBackError,
                {"event started IMPM copy", "event written IMPM copy"}},
           Case{"wrong UIT key", "sim:chip=0x73", true, RunEnd::Failed, texts::kFileKeyError,
                uitSkipped},
           Case{"kernel block damaged after the format",
                "sim:chip=0x73,kernel-checksum=bad",
                false,
                RunEnd::Failed,
                texts::kFlashInitError,
                {}},
       }) {
    SCOPED_TRACE(c.name);
    EventRun f(c.device);
    if (c.wrongUitKey) {
      auto image = PackImage(f.run.uitBody);
      image[0] = 'K';
      f.run.folder.Write("menu.uit", image);
    }
    ASSERT_EQ(f.Prepare(), PrepareResult::Ready);
    f.Run();
    std::vector<std::string> expected = {"event format"};
    expected.insert(expected.end(), c.copyEvents.begin(), c.copyEvents.end());
    expected.push_back(std::string("event ended ") + RunEndName(c.end));
    EXPECT_EQ(f.Events(), expected);
    ASSERT_EQ(f.listener.outcomes.size(), 1u);
    EXPECT_EQ(f.listener.outcomes[0].message, c.message);
    EXPECT_EQ(f.listener.outcomes[0].skippedCopies, c.wrongUitKey ? 0b1100 : 0);
    EXPECT_FALSE(f.job.deviceHandle) << "closed before the end was told";
  }
}

TEST(RunEvents, AStopRequestEndsTheRunAsInterruptedNotAsTheFailureItCauses) {
  EventRun f("sim:chip=0x73");
  ASSERT_EQ(f.Prepare(), PrepareResult::Ready);
  // The operator's stop as the station's stoppable device makes it: from the stop on, every
  // request fails.
  struct StopAt : platform::ScsiDevice {
    StopAt(platform::DeviceHandle inner, DownloadJob& job) : inner(std::move(inner)), job(job) {}
    int Send(const platform::ScsiRequest& request) override {
      if (++sent == 400) job.stopRequested = true;
      return job.stopRequested ? 0 : inner->Send(request);
    }
    void Close() override { inner->Close(); }
    platform::DeviceHandle inner;
    DownloadJob& job;
    int sent = 0;
  };
  f.job.deviceHandle = std::make_shared<StopAt>(f.job.deviceHandle, f.job);
  f.Run();
  ASSERT_EQ(f.listener.outcomes.size(), 1u);
  EXPECT_EQ(f.listener.outcomes[0].end, RunEnd::Interrupted);
}

TEST(RunEvents, WhatClosingTheDeviceWentWrongWithComesWithTheEnd) {
  EventRun f("sim:chip=0x73");
  ASSERT_EQ(f.Prepare(), PrepareResult::Ready);
  auto failing = std::make_shared<FailingSave>(f.job.deviceHandle);
  f.job.deviceHandle = failing;
  ASSERT_TRUE(f.Run());
  ASSERT_EQ(f.listener.outcomes.size(), 1u);
  EXPECT_EQ(f.listener.outcomes[0].end, RunEnd::Done);
  EXPECT_EQ(f.listener.outcomes[0].closeError, "flash file could not be saved");
}

TEST(RunEvents, AStartThatStopsAtIdentificationEndsAsFailedWithItsMessage) {
  test::JobOnPlayer on("sim:chip=0x12");
  std::vector<std::string> lines;
  RecordingEvents listener(lines);
  on.job.events = &listener;
  test::RunFiles files;
  ASSERT_EQ(PrepareJob(on.job, files.Settings(), on.log), PrepareResult::NotIdentified);
  on.job.EndBeforeRun();
  EXPECT_EQ(lines, std::vector<std::string>{"event ended failed"});
  ASSERT_EQ(listener.outcomes.size(), 1u);
  EXPECT_EQ(listener.outcomes[0].message, texts::kUnknownChip);
  EXPECT_EQ(listener.outcomes[0].requests, static_cast<std::int64_t>(on.log->requests.size()));
  EXPECT_GT(listener.outcomes[0].requests, 0);
}

TEST(CopyTable, EachRowIsItsCopyAndTheUitPrimaryAreaFollowsTheChip) {
  for (int i = 0; i < kRunCopies; ++i) {
    EXPECT_EQ(kCopyTable[i].copy.Index(), i);
    EXPECT_EQ(&CopyRowOf(kCopyTable[i].copy), &kCopyTable[i]);
  }
  const FlashGeometry one = *LookUpGeometry(0x73);
  const FlashGeometry eight = *LookUpGeometry(0xD3);
  const CopyRow& uit = CopyRowOf({RunImage::Uit, false});
  EXPECT_EQ(AreaEntry(uit, one), 1);
  EXPECT_EQ(AreaEntry(uit, eight), 8);
  EXPECT_EQ(AreaEntry(CopyRowOf({RunImage::Font, true}), eight), kFontBackupEntry);
  EXPECT_EQ(CopyName({RunImage::Font, true}), "Font backup copy");
}

}  // namespace
}  // namespace kma
