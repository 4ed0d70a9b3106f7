#include "history/run_recorder.h"

#include <gtest/gtest.h>

#include "downloader/job/texts.h"
#include "history/sha256.h"
#include "kma_version.h"
#include "tests/job/job_fixture.h"

namespace kma {
namespace {

using history::CopyRecord;
using history::RunRecord;

// A job prepared on a simulated player as a press of Start prepares it, run as its worker would
// run it, with or without a recorder watching.
struct WatchedRun : test::JobOnPlayer {
  explicit WatchedRun(const std::string& device) : JobOnPlayer(device) {}

  PrepareResult Prepare() {
    const PrepareResult result = PrepareJob(job, run.Settings(), log);
    job.notifier = &notifier;
    job.endPauseMilliseconds = 0;
    return result;
  }
  void Watch(const history::RecordContext& context = {}) {
    recorder = std::make_unique<history::RunRecorder>(
        history::RunSource{"kmaflash download", "sim:test", "SN42", "station-7", context},
        [this](const RunRecord& record) { records.push_back(record); });
    requestsBefore = log->requests.size();
    recorder->Attach(job);
  }
  void Run() {
    try {
      job.RunJob();
    } catch (const test::WorkerEnded&) {
    }
  }

  test::RunFiles run;
  test::RecordingNotifier notifier;
  std::unique_ptr<history::RunRecorder> recorder;
  std::vector<RunRecord> records;
  std::size_t requestsBefore = 0;
};

std::string FileDigest(const std::string& path) {
  return history::DigestFile(path)->sha256;
}

TEST(RunRecorder, EveryRecordCarriesItsStationOperatorLotVersionPlaceAndRecipe) {
  history::RecordContext context;
  context.station = "line-3";
  context.operatorName = "Ann";
  context.lot = "L-2027-01";
  context.port = "1-2.3";
  context.portLabel = "A3";
  context.recipeDigest = std::string(64, 'c');
  WatchedRun f("sim:chip=0x73");
  ASSERT_EQ(f.Prepare(), PrepareResult::Ready);
  f.Watch(context);
  f.Run();
  ASSERT_EQ(f.records.size(), 1u);
  const RunRecord& r = f.records[0];
  EXPECT_EQ(r.station, "line-3");
  EXPECT_EQ(r.operatorName, "Ann");
  EXPECT_EQ(r.lot, "L-2027-01");
  EXPECT_EQ(r.version, kProjectVersion) << "this build's, when none is given";
  EXPECT_EQ(r.port, "1-2.3");
  EXPECT_EQ(r.portLabel, "A3");
  EXPECT_EQ(r.recipeDigest, context.recipeDigest);

  // Without a station name the host names the station.
  WatchedRun plain("sim:chip=0x73");
  ASSERT_EQ(plain.Prepare(), PrepareResult::Ready);
  plain.Watch();
  plain.Run();
  ASSERT_EQ(plain.records.size(), 1u);
  EXPECT_EQ(plain.records[0].station, "station-7");
  EXPECT_EQ(plain.records[0].operatorName, "");
  EXPECT_EQ(plain.records[0].port, "");
}

TEST(RunRecorder, ADoneRunIsRecordedWholeAndItsReportsPassUnchanged) {
  WatchedRun plain("sim:chip=0x73");
  ASSERT_EQ(plain.Prepare(), PrepareResult::Ready);
  plain.Run();

  WatchedRun f("sim:chip=0x73");
  ASSERT_EQ(f.Prepare(), PrepareResult::Ready);
  f.Watch();
  f.Run();
  EXPECT_EQ(f.notifier.events, plain.notifier.events);
  EXPECT_EQ(f.messages, plain.messages);
  ASSERT_EQ(f.records.size(), 1u);
  const RunRecord& r = f.records[0];
  EXPECT_EQ(r.id.size(), 32u);
  EXPECT_EQ(r.program, "kmaflash download");
  EXPECT_EQ(r.host, "station-7");
  EXPECT_EQ(r.device, "sim:test");
  EXPECT_EQ(r.serial, "SN42");
  EXPECT_EQ(r.chipCode, 0x73);
  EXPECT_EQ(r.chipCount, 1);
  EXPECT_EQ(r.geometry, *LookUpGeometry(0x73));
  EXPECT_EQ(r.end, history::kEndDone);
  EXPECT_EQ(r.message, texts::kStatusCompleted);
  // One count everywhere: identification included, as kmaflash download --json counts.
  EXPECT_EQ(r.requests, static_cast<std::int64_t>(f.log->requests.size()));
  EXPECT_GT(r.requests, static_cast<std::int64_t>(f.requestsBefore));
  EXPECT_GT(r.requests, 0);
  EXPECT_LE(r.startedMs, r.endedMs);
  EXPECT_GE(r.seconds, 0);
  ASSERT_EQ(r.images.size(), 3u);
  EXPECT_EQ(r.images[0].name, kBuiltInImageName);
  EXPECT_EQ(r.images[0].size, static_cast<std::int64_t>(BuiltInImage.size()));
  EXPECT_EQ(r.images[0].sha256, history::Sha256Hex(BuiltInImage.data(), BuiltInImage.size()));
  EXPECT_EQ(r.images[1].name, "menu.uit");
  EXPECT_EQ(r.images[1].sha256, FileDigest(f.run.uitPath));
  EXPECT_EQ(r.images[2].name, "font.hzk");
  EXPECT_EQ(r.images[2].size,
            static_cast<std::int64_t>(std::filesystem::file_size(f.run.fontPath)));
  const auto& t = f.job.areaTable;
  EXPECT_EQ(r.copies, (std::vector<CopyRecord>{{"IMPM", false, t[kImpmAreaEntry], true, true},
                                               {"IMPM", true, t[kImpmBackupEntry], true, true},
                                               {"UIT", false, t[1], true, true},
                                               {"UIT", true, t[kUitBackupEntry], true, true},
                                               {"Font", false, t[kFontAreaEntry], true, true},
                                               {"Font", true, t[kFontBackupEntry], true, true}}));
  // Once only, whoever else says the run has ended.
  f.recorder->Finish();
  EXPECT_EQ(f.records.size(), 1u);
}

TEST(RunRecorder, EachEndIsRecordedWithWhatWasWrittenAndReadBack) {
  struct Case {
    const char* name;
    std::string device;
    const char* end;
    std::string message;
    int chipCode;
    int chipCount;
    // written and read back, per copy in order IMPM, IMPM backup, UIT, UIT backup, Font, ...
    std::vector<std::pair<bool, bool>> copies;
  };
  const std::pair<bool, bool> whole{true, true}, none{false, false};
  for (const Case& c : {
           Case{"two chips",
                "sim:chip=0xD3,chips=2",
                history::kEndDone,
                texts::kStatusCompleted,
                0xD3,
                2,
                {whole, whole, whole, whole, whole, whole}},
           // Sector 165 lies in the IMPM image's primary copy.
           Case{"read-back differs",
                "sim:chip=0x73,flip=165",
                history::kEndFailed,
                texts::kReadBackError,
                0x73,
                1,
                {{true, false}, none, none, none, none, none}},
           Case{"wrong UIT key",
                "sim:chip=0x73",
                history::kEndFailed,
                texts::kFileKeyError,
                0x73,
                1,
                {whole, whole, none, none, whole, whole}},
           Case{"kernel block damaged after the format",
                "sim:chip=0x73,kernel-checksum=bad",
                history::kEndFailed,
                texts::kFlashInitError,
                0x73,
                1,
                {none, none, none, none, none, none}},
       }) {
    SCOPED_TRACE(c.name);
    WatchedRun f(c.device);
    if (std::string(c.name) == "wrong UIT key") {
      auto image = PackImage(f.run.uitBody);
      image[0] = 'K';
      f.run.folder.Write("menu.uit", image);
    }
    ASSERT_EQ(f.Prepare(), PrepareResult::Ready);
    f.Watch();
    f.Run();
    ASSERT_EQ(f.records.size(), 1u);
    const RunRecord& r = f.records[0];
    EXPECT_EQ(r.end, c.end);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.chipCode, c.chipCode);
    EXPECT_EQ(r.chipCount, c.chipCount);
    ASSERT_EQ(r.copies.size(), c.copies.size());
    for (std::size_t i = 0; i < c.copies.size(); ++i) {
      EXPECT_EQ(r.copies[i].written, c.copies[i].first) << "copy " << i;
      EXPECT_EQ(r.copies[i].readBack, c.copies[i].second) << "copy " << i;
    }
  }
}

TEST(RunRecorder, AFormatThatFailsLeavesTheChipUnreadAndNothingWritten) {
  WatchedRun probe("sim:chip=0x73");
  ASSERT_EQ(probe.Prepare(), PrepareResult::Ready);
  WatchedRun f("sim:chip=0x73,fail-after=" + std::to_string(probe.log->requests.size()));
  ASSERT_EQ(f.Prepare(), PrepareResult::Ready);
  f.Watch();
  f.Run();
  ASSERT_EQ(f.records.size(), 1u);
  const RunRecord& r = f.records[0];
  EXPECT_EQ(r.end, history::kEndFailed);
  EXPECT_EQ(r.message, texts::kStatusFailed);
  EXPECT_EQ(r.chipCode, 0);
  for (const CopyRecord& copy : r.copies) EXPECT_FALSE(copy.written) << copy.image;
}

// The end the person saw: a flash file that could not be saved fails a run that wrote every
// copy, and a stop request is recorded as such, not as the failure it caused.
TEST(RunRecorder, TheRecordSaysTheEndThePersonSaw) {
  // Says closing went wrong, as a simulated player whose flash file could not be saved does.
  struct FailingSave : platform::ScsiDevice {
    explicit FailingSave(platform::DeviceHandle inner) : inner(std::move(inner)) {}
    int Send(const platform::ScsiRequest& request) override { return inner->Send(request); }
    void Close() override {
      closed = true;
      inner->Close();
    }
    std::string CloseError() const override { return closed ? "the disk is full" : ""; }
    platform::DeviceHandle inner;
    bool closed = false;
  };
  // Fails every request from the stop on, as the station's stoppable device does.
  struct StopAt : platform::ScsiDevice {
    StopAt(platform::DeviceHandle inner, DownloadJob& job) : inner(std::move(inner)), job(job) {}
    int Send(const platform::ScsiRequest& request) override {
      if (++sent == 500) job.stopRequested = true;
      return job.stopRequested ? 0 : inner->Send(request);
    }
    void Close() override { inner->Close(); }
    platform::DeviceHandle inner;
    DownloadJob& job;
    int sent = 0;
  };
  {
    SCOPED_TRACE("the flash file could not be saved");
    WatchedRun f("sim:chip=0x73");
    ASSERT_EQ(f.Prepare(), PrepareResult::Ready);
    f.job.deviceHandle = std::make_shared<FailingSave>(f.job.deviceHandle);
    f.Watch();
    f.Run();
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].end, history::kEndFailed);
    EXPECT_EQ(f.records[0].message, "the disk is full");
  }
  {
    SCOPED_TRACE("stopped by the operator");
    WatchedRun f("sim:chip=0x73");
    ASSERT_EQ(f.Prepare(), PrepareResult::Ready);
    f.job.deviceHandle = std::make_shared<StopAt>(f.job.deviceHandle, f.job);
    f.Watch();
    f.Run();
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].end, history::kEndInterrupted);
    EXPECT_EQ(f.records[0].message, history::kStoppedMessage);
    EXPECT_FALSE(f.messages.empty()) << "the stop made the run fail with a message of its own";
  }
}

TEST(RunRecorder, AStartThatStopsAtIdentificationIsRecordedAsFailed) {
  WatchedRun f("sim:chip=0x12");
  ASSERT_EQ(f.Prepare(), PrepareResult::NotIdentified);
  f.Watch();
  f.job.EndBeforeRun();
  ASSERT_EQ(f.records.size(), 1u);
  const RunRecord& r = f.records[0];
  EXPECT_EQ(r.end, history::kEndFailed);
  EXPECT_EQ(r.message, texts::kUnknownChip);
  EXPECT_EQ(r.requests, static_cast<std::int64_t>(f.log->requests.size()));
  EXPECT_GT(r.requests, 0);
  for (const CopyRecord& copy : r.copies) EXPECT_FALSE(copy.written) << copy.image;
}

}  // namespace
}  // namespace kma
