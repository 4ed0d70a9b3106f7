#include <gtest/gtest.h>

#include <future>

#include "downloader/job/texts.h"
#include "downloader/job/worker_thread.h"
#include "tests/job/job_fixture.h"

namespace kma {
namespace {

// A thread whose Run waits until the test lets it finish.
class GatedThread : public ThreadBase {
 public:
  // The count rises before `started` is fulfilled, so whoever waits on `started` sees this run
  // counted. A promise can be fulfilled once and hands out its future once, so a second Run needs
  // fresh promises.
  void Run() override {
    ++runs;
    started.set_value();
    gate.get_future().wait();
  }
  std::atomic<int> runs{0};
  std::promise<void> started;
  std::promise<void> gate;
};

TEST(ThreadBase, StartsOnceWhileRunningAndAnewAfterwards) {
  GatedThread thread;
  EXPECT_FALSE(thread.IsRunning());
  ASSERT_TRUE(thread.Start());
  // Past this wait the thread is certainly inside Run and held at the gate, so the checks below
  // cannot race with its end.
  thread.started.get_future().wait();
  const std::uint32_t firstId = thread.threadId;
  EXPECT_TRUE(thread.IsRunning());
  EXPECT_TRUE(thread.Start());  // still running: nothing new
  EXPECT_EQ(thread.threadId, firstId);
  thread.gate.set_value();
  thread.Join();
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.runs, 1);

  // Replaced only after Join, when no thread can be using the old promises. The gate is opened
  // before Start this time, so Run passes straight through.
  thread.started = std::promise<void>();
  thread.gate = std::promise<void>();
  thread.gate.set_value();
  ASSERT_TRUE(thread.Start());
  thread.Join();
  EXPECT_EQ(thread.runs, 2);
  EXPECT_NE(thread.threadId, firstId);
}

// A control that keeps what the worker did to it.
class RecordingControl : public platform::ControlLink {
 public:
  bool WindowExists() const override { return exists; }
  void Enable(bool enabled) override { events.push_back(enabled ? "enable" : "disable"); }
  void SetText(const std::string& text) override { events.push_back("text " + text); }
  // `first` arrives unsigned. Narrowing it to 32 signed bits makes a progress of -1 read "-1" in
  // the event instead of a huge positive number.
  std::intptr_t Send(std::uint32_t message, std::uintptr_t first, std::intptr_t second) override {
    events.push_back("message " + std::to_string(message) + " " +
                     std::to_string(static_cast<std::int32_t>(first)) + " " +
                     std::to_string(second));
    return 0;
  }
  bool exists = true;
  std::vector<std::string> events;
};

TEST(WorkerThread, ReportsGoToItsControlsUnclampedAndSkipMissingOnes) {
  WorkerThread worker;
  RecordingControl start, status, progress;
  worker.SetStatusText("nobody");  // no controls: nothing happens
  worker.SetProgress(5);
  worker.startButton = &start;
  worker.statusControl = &status;
  worker.progressControl = &progress;
  worker.SetStatusText("状态：已连接");
  worker.SetProgress(150);
  worker.SetProgress(-1);
  worker.EnableStart();
  // From here the controls are still attached but report no window. The 7 and "gone" must
  // therefore be missing from the lists below.
  progress.exists = false;
  status.exists = false;
  worker.SetProgress(7);
  worker.SetStatusText("gone");
  EXPECT_EQ(status.events, std::vector<std::string>{"text 状态：已连接"});
  EXPECT_EQ(progress.events, (std::vector<std::string>{"message 1026 150 0", "message 1026 -1 0"}));
  EXPECT_EQ(start.events, std::vector<std::string>{"enable"});
}

TEST(WorkerThread, AttachingMovesTheNotifierLink) {
  WorkerThread worker;
  DownloadJob first, second;
  worker.AttachJob(&first);
  EXPECT_EQ(first.notifier, &worker);
  worker.AttachJob(&second);
  EXPECT_EQ(first.notifier, nullptr);
  EXPECT_EQ(second.notifier, &worker);
  worker.AttachJob(nullptr);
  EXPECT_EQ(second.notifier, nullptr);
  EXPECT_EQ(worker.job, nullptr);
  ASSERT_TRUE(worker.Start());  // no job: the thread ends at once
  worker.Join();
  EXPECT_FALSE(worker.IsRunning());
}

// A prepared job wired to a worker and its controls. Members are destroyed in reverse order, so
// `worker` goes first, while the job and controls it points to still exist. The constructor uses
// EXPECT because a fatal ASSERT cannot return from a constructor.
struct ThreadedRun {
  explicit ThreadedRun(const std::string& device) : on(device) {
    EXPECT_EQ(PrepareJob(on.job, files.Settings(), on.log), PrepareResult::Ready);
    on.job.endPauseMilliseconds = 0;
    worker.startButton = &start;
    worker.statusControl = &status;
    worker.progressControl = &progress;
    worker.AttachJob(&on.job);
  }
  void RunToTheEnd() {
    ASSERT_TRUE(worker.Start());
    worker.Join();
  }
  test::RunFiles files;
  test::JobOnPlayer on;
  RecordingControl start, status, progress;
  WorkerThread worker;
};

TEST(WorkerThread, ARunOnItsThreadEndsCompletedWithStartEnabled) {
  ThreadedRun run("sim:chip=0xF1");
  run.RunToTheEnd();
  EXPECT_EQ(run.status.events.back(), std::string("text ") + texts::kStatusCompleted);
  EXPECT_EQ(run.start.events, std::vector<std::string>{"enable"});
  EXPECT_EQ(run.progress.events.back(), "message 1026 0 0");
}

TEST(WorkerThread, ARunGoesOnUntilItsEndIsToldThoughTheThreadIsStillOnItsWayOut) {
  ThreadedRun run("sim:chip=0x73");
  // The worker is held in the telling of its run's end, as on its way out; the window thread
  // asks meanwhile.
  std::promise<void> told;
  std::promise<void> leave;
  // Called on the worker's thread: it reports that the end was reached, then blocks until the test
  // fulfils `leave`.
  run.worker.runEnded = [&] {
    told.set_value();
    leave.get_future().wait();
  };
  // Start comes back at a whole run's end: the run no longer goes on from then.
  struct StartButton : RecordingControl {
    WorkerThread* worker = nullptr;
    std::vector<bool> goesOn;
    // Samples RunGoesOn at the very moment Start is enabled. The single `false` expected below
    // also proves that Enable came just once.
    void Enable(bool enabled) override {
      goesOn.push_back(worker->RunGoesOn());
      RecordingControl::Enable(enabled);
    }
  } start;
  start.worker = &run.worker;
  run.worker.startButton = &start;
  EXPECT_FALSE(run.worker.RunGoesOn());
  ASSERT_TRUE(run.worker.Start());
  told.get_future().wait();
  EXPECT_EQ(start.goesOn, std::vector<bool>{false});
  // The two questions differ here: the thread is alive inside `runEnded`, yet its run already
  // counts as over.
  EXPECT_TRUE(run.worker.IsRunning());
  EXPECT_FALSE(run.worker.RunGoesOn());
  leave.set_value();
  // The callback and button are locals that the worker uses, so the thread must be finished before
  // they go out of scope.
  run.worker.Join();
  EXPECT_FALSE(run.worker.RunGoesOn());
}

// The second and every later Start: the window asks at once, while the new thread has not run
// a step yet. The run goes on from the moment Start returns.
TEST(WorkerThread, ARunGoesOnAtOnceAfterASecondStart) {
  struct HeldWorker : WorkerThread {
    void Run() override {
      if (held) gate.get_future().wait();
      WorkerThread::Run();
    }
    bool held = false;
    std::promise<void> gate;
  } worker;
  ASSERT_TRUE(worker.Start());  // a first run (no job: it ends at once)
  worker.Join();
  EXPECT_FALSE(worker.RunGoesOn());
  worker.held = true;
  ASSERT_TRUE(worker.Start());
  EXPECT_TRUE(worker.RunGoesOn()) << "a close now would leave the run unseen";
  worker.gate.set_value();
  worker.Join();
  EXPECT_FALSE(worker.RunGoesOn());
}

// One rule for the bar on every chip: a failed run's end leaves it where the run got to, never
// full, and the format's first report shows. A format that fails, on 16 KiB and 128 KiB blocks.
TEST(WorkerThread, AFailedRunsBarStaysWhereTheRunGotToOnEveryBlockSize) {
  for (const char* chip : {"0x73", "0xF1"}) {
    SCOPED_TRACE(chip);
    // The requests before the format, counted on a player of the same kind.
    std::uint64_t beforeFormat = 0;
    {
      ThreadedRun probe(std::string("sim:chip=") + chip);
      ASSERT_TRUE(CheckSelectedCopies(probe.on.job).Passes());
      beforeFormat = probe.on.player->RequestCount();
    }
    ThreadedRun run(std::string("sim:chip=") + chip +
                    ",fail-after=" + std::to_string(beforeFormat));
    const CopyCheck check = CheckSelectedCopies(run.on.job);
    ASSERT_TRUE(check.Passes());
    run.worker.progressScale = ProgressScale(check.progressTotal);
    run.RunToTheEnd();
    EXPECT_EQ(run.status.events.back(), std::string("text ") + texts::kStatusFailed);
    // The format's 1 (at least 1 %; 2 % of a 128 KiB-block run's smaller total), the end's 100
    // drawn where the bar was, then the end's 0.
    const std::vector<std::string>& shown = run.progress.events;
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0],
              std::string("message 1026 ") + (std::string(chip) == "0x73" ? "1" : "2") + " 0");
    EXPECT_EQ(shown[1], shown[0]);
    EXPECT_EQ(shown[2], "message 1026 0 0");
  }
}

TEST(WorkerThread, EndWorkerDeepInADownloadStopsTheRunThere) {
  ThreadedRun run("sim:chip=0x73");
  // Removed after the constructor has prepared the job, so preparation succeeds and the missing
  // file is met only in the middle of the run.
  std::filesystem::remove(run.files.uitPath);
  run.RunToTheEnd();
  EXPECT_EQ(run.on.messages, std::vector<std::string>{texts::kFileOpenError});
  EXPECT_EQ(run.status.events.back(), std::string("text ") + texts::kStatusFailed);
  EXPECT_TRUE(run.start.events.empty());  // Start stays disabled
  // Nothing after the UIT transfer ran: no backup text, no Font, no end of run.
  for (const auto& e : run.status.events) {
    EXPECT_EQ(e.find("Font"), std::string::npos);
    EXPECT_EQ(e.find("备份UIT"), std::string::npos);
  }
  EXPECT_EQ(run.progress.events.back(), "message 1026 0 0");
  // The player must be closed even though the run was cut short.
  EXPECT_TRUE(run.on.player->IsClosed());
}

}  // namespace
}  // namespace kma
