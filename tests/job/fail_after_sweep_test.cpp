// A player unplugged after any number of requests: the run must end failed, or completed with
// every copy written and verified in full. Never a crash or a hang.

#include <gtest/gtest.h>

#include <vector>

#include "downloader/job/texts.h"
#include "downloader/job/worker_thread.h"
#include "tests/job/job_fixture.h"

namespace kma {
namespace {

class StatusControl : public platform::ControlLink {
 public:
  bool WindowExists() const override { return true; }
  void Enable(bool enabled) override { startEnabled = enabled; }
  void SetText(const std::string& text) override { last = text; }
  std::intptr_t Send(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
  std::string last;
  bool startEnabled = false;
};

struct Outcome {
  bool completed = false;
  bool failed = false;
  std::uint64_t requests = 0;
  bool everyCopyInPlace = false;
};

// Prepares and runs one download as kmaflash download does.
Outcome Download(const std::string& device, const test::RunFiles& files) {
  Outcome outcome;
  test::JobOnPlayer on(device);
  StatusControl status;
  if (PrepareJob(on.job, files.Settings(), on.log) != PrepareResult::Ready) {
    outcome.failed = true;  // the start shows the failure itself
  } else {
    on.job.endPauseMilliseconds = 0;
    WorkerThread worker;
    worker.startButton = worker.statusControl = worker.progressControl = &status;
    worker.AttachJob(&on.job);
    EXPECT_TRUE(worker.Start());
    worker.Join();
    outcome.completed = status.last == texts::kStatusCompleted && status.startEnabled;
    outcome.failed = status.last == texts::kStatusFailed;
  }
  outcome.requests = on.player->RequestCount();
  const auto& t = on.job.areaTable;
  const auto& flash = on.player->Flash();
  const auto uit = test::Padded(files.uitBody);
  const auto font = test::Padded(files.fontBody);
  const auto impm = test::BuiltInBody();
  outcome.everyCopyInPlace = test::ImageLiesAt(flash, t[41], 0, impm, false) &&
                             test::ImageLiesAt(flash, t[94], 0, impm, true) &&
                             test::ImageLiesAt(flash, t[1], 0, uit, false) &&
                             test::ImageLiesAt(flash, t[91], 0, uit, true) &&
                             test::ImageLiesAt(flash, t[20], 0, font, false) &&
                             test::ImageLiesAt(flash, t[92], 0, font, true);
  return outcome;
}

TEST(FailAfterSweep, ARunCompletesOnlyWithEveryCopyInPlace) {
  const test::RunFiles files(600, 700);  // one sector each: the sweep stays short
  const Outcome clean = Download("sim:chip=0x73", files);
  ASSERT_TRUE(clean.completed);
  ASSERT_TRUE(clean.everyCopyInPlace);
  const std::uint64_t total = clean.requests;

  const Outcome exact = Download("sim:chip=0x73,fail-after=" + std::to_string(total), files);
  EXPECT_TRUE(exact.completed);
  EXPECT_TRUE(exact.everyCopyInPlace);

  std::vector<std::uint64_t> completedCuts;
  for (std::uint64_t n = 0; n < total; ++n) {
    const Outcome cut = Download("sim:chip=0x73,fail-after=" + std::to_string(n), files);
    if (cut.completed) {
      completedCuts.push_back(n);
      ASSERT_TRUE(cut.everyCopyInPlace) << "fail-after=" << n << " of " << total;
    } else {
      ASSERT_TRUE(cut.failed) << "fail-after=" << n << " ended without saying so";
    }
  }
  // Every request counts but the two spare reads of the walk after the last row read back: the
  // block they look at holds nothing of any copy, and nothing goes by its answer.
  EXPECT_EQ(completedCuts, (std::vector<std::uint64_t>{total - 2, total - 1}));
}

}  // namespace
}  // namespace kma
