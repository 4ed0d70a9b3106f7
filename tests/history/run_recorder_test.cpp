#include "history/run_recorder.h"

#include <gtest/gtest.h>

#include "downloader/job/download_session.h"
#include "downloader/job/texts.h"
#include "history/sha256.h"
#include "kma_version.h"
#include "tests/job/job_fixture.h"

namespace kma {
namespace {

using history::CopyRecord;
using history::RunRecord;

// A job started on a simulated player through a download session, run as its worker would run
// it, with or without the history's recorder listening.
struct WatchedRun : test::JobOnPlayer {
  explicit WatchedRun(const std::string& device, bool watched = true,
                      history::RunRecorder::Clock clock = std::chrono::steady_clock::now)
      : JobOnPlayer(device), session(job) {
    if (watched) {
      session.Record(std::make_shared<history::RunRecorder>(
          history::RunSource{{"kmaflash download", "station-7"}, "sim:test", "SN42"},
          [this](const RunRecord& record) { records.push_back(record); }, std::move(clock)));
    }
  }

  StartEnd Prepare() {
    const StartResult start = session.Prepare(
        run.Settings(),
        [this](std::string&) -> platform::DeviceHandle { return opened ? opened : log; });
    job.notifier = &notifier;
    job.endPauseMilliseconds = 0;
    requestsBefore = log->requests.size();
    return start.end;
  }
  void Run() {
    try {
      job.RunJob();
    } catch (const test::WorkerEnded&) {
    }
  }

  test::RunFiles run;
  test::RecordingNotifier notifier;
  DownloadSession session;
  platform::DeviceHandle opened;  // the device the session opens; the request log when empty
  std::vector<RunRecord> records;
  std::size_t requestsBefore = 0;
};

std::string FileDigest(const std::string& path) {
  return history::DigestFile(path)->sha256;
}

TEST(RunRecorder, EveryRecordCarriesItsStationOperatorLotVersionPlaceAndRecipe) {
  history::RunSource source{{"kmaflash station", "station-7"}, "sim:test", "SN42", "1-2.3", "A3"};
  source.context.station = "line-3";
  source.context.operatorName = "Ann";
  source.context.lot = "L-2027-01";
  source.context.recipeDigest = std::string(64, 'c');
  WatchedRun f("sim:chip=0x73", false);
  f.session.Record(std::make_shared<history::RunRecorder>(
      source, [&f](const RunRecord& record) { f.records.push_back(record); }));
  ASSERT_EQ(f.Prepare(), StartEnd::Ready);
  f.Run();
  ASSERT_EQ(f.records.size(), 1u);
  const RunRecord& r = f.records[0];
  EXPECT_EQ(r.station, "line-3");
  EXPECT_EQ(r.operatorName, "Ann");
  EXPECT_EQ(r.lot, "L-2027-01");
  EXPECT_EQ(r.programVersion, kProjectVersion) << "this build's, when none is given";
  EXPECT_EQ(r.portPath, "1-2.3");
  EXPECT_EQ(r.portLabel, "A3");
  EXPECT_EQ(r.recipeDigest, source.context.recipeDigest);

  // Without a station name the host names the station.
  WatchedRun plain("sim:chip=0x73");
  ASSERT_EQ(plain.Prepare(), StartEnd::Ready);
  plain.Run();
  ASSERT_EQ(plain.records.size(), 1u);
  EXPECT_EQ(plain.records[0].station, "station-7");
  EXPECT_EQ(plain.records[0].operatorName, "");
  EXPECT_EQ(plain.records[0].portPath, "");
}

TEST(RunRecorder, ADoneRunIsRecordedWholeAndItsReportsPassUnchanged) {
  WatchedRun plain("sim:chip=0x73", false);
  ASSERT_EQ(plain.Prepare(), StartEnd::Ready);
  plain.Run();

  WatchedRun f("sim:chip=0x73");
  ASSERT_EQ(f.Prepare(), StartEnd::Ready);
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
  f.session.Listeners().RunEnded(RunOutcome{});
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
    ASSERT_EQ(f.Prepare(), StartEnd::Ready);
    // The start's check refuses a wrong key: this one is replaced after it, before the run.
    if (std::string(c.name) == "wrong UIT key") {
      auto image = PackImage(f.run.uitBody);
      image[0] = 'K';
      f.run.folder.Write("menu.uit", image);
    }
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

// The chip is the one the start identified; none of the images was loaded, so none has a digest.
TEST(RunRecorder, AFormatThatFailsRecordsTheChipItIdentifiedAndNothingWritten) {
  WatchedRun probe("sim:chip=0x73");
  ASSERT_EQ(probe.Prepare(), StartEnd::Ready);
  WatchedRun f("sim:chip=0x73,fail-after=" + std::to_string(probe.log->requests.size()));
  ASSERT_EQ(f.Prepare(), StartEnd::Ready);
  f.Run();
  ASSERT_EQ(f.records.size(), 1u);
  const RunRecord& r = f.records[0];
  EXPECT_EQ(r.end, history::kEndFailed);
  EXPECT_EQ(r.message, texts::kStatusFailed);
  EXPECT_EQ(r.chipCode, 0x73);
  for (const history::ImageRecord& image : r.images) EXPECT_EQ(image.sha256, "") << image.name;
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
    ASSERT_EQ(f.Prepare(), StartEnd::Ready);
    f.job.deviceHandle = std::make_shared<FailingSave>(f.job.deviceHandle);
    f.Run();
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].end, history::kEndFailed);
    EXPECT_EQ(f.records[0].message, "the disk is full");
  }
  {
    SCOPED_TRACE("stopped by the operator");
    WatchedRun f("sim:chip=0x73");
    ASSERT_EQ(f.Prepare(), StartEnd::Ready);
    f.job.deviceHandle = std::make_shared<StopAt>(f.job.deviceHandle, f.job);
    f.Run();
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].end, history::kEndInterrupted);
    EXPECT_EQ(f.records[0].message, history::kStoppedMessage);
    EXPECT_FALSE(f.messages.empty()) << "the stop made the run fail with a message of its own";
  }
}

// A window's error box waits for the operator: the record keeps the run's own time. The clock
// moves only where the test moves it: a second per request, twenty minutes in each message box.
TEST(RunRecorder, TheSecondsRecordedLeaveOutTheTimeAMessageBoxWaited) {
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  // Sector 165 lies in the IMPM image's primary copy: its read-back fails with a message box.
  WatchedRun f("sim:chip=0x73,flip=165", true, [now] { return *now; });
  struct Ticking : platform::ScsiDevice {
    Ticking(platform::DeviceHandle inner,
            std::shared_ptr<std::chrono::steady_clock::time_point> now)
        : inner(std::move(inner)), now(std::move(now)) {}
    int Send(const platform::ScsiRequest& request) override {
      *now += std::chrono::seconds(1);
      return inner->Send(request);
    }
    void Close() override { inner->Close(); }
    platform::DeviceHandle inner;
    std::shared_ptr<std::chrono::steady_clock::time_point> now;
  };
  f.opened = std::make_shared<Ticking>(f.log, now);
  MessageBoxCall shown = std::move(f.job.showMessage);
  f.job.showMessage = [now, shown](const std::string& text) {
    *now += std::chrono::minutes(20);
    shown(text);
  };
  ASSERT_EQ(f.Prepare(), StartEnd::Ready);
  f.Run();
  ASSERT_EQ(f.records.size(), 1u);
  ASSERT_FALSE(f.messages.empty());
  EXPECT_EQ(f.records[0].end, history::kEndFailed);
  // Every request of the run took its second; no box counted.
  EXPECT_DOUBLE_EQ(f.records[0].seconds, static_cast<double>(f.log->requests.size()));
}

TEST(RunRecorder, AStartThatStopsAtIdentificationIsRecordedAsFailed) {
  WatchedRun f("sim:chip=0x12");
  ASSERT_EQ(f.Prepare(), StartEnd::NotIdentified);
  ASSERT_EQ(f.records.size(), 1u);
  const RunRecord& r = f.records[0];
  EXPECT_EQ(r.end, history::kEndFailed);
  EXPECT_EQ(r.message, texts::kUnknownChip);
  EXPECT_EQ(r.requests, static_cast<std::int64_t>(f.log->requests.size()));
  EXPECT_GT(r.requests, 0);
  for (const CopyRecord& copy : r.copies) EXPECT_FALSE(copy.written) << copy.image;
}

// A player that went away in the middle is recorded as pulled out, as the station shows it, not
// as the flash fault its failing requests would have caused.
TEST(RunRecorder, APlayerPulledOutMidRunIsRecordedAsPulledOut) {
  // Fails every request from the 500th on, once the front end has heard the player leave.
  struct LeavesAt : platform::ScsiDevice {
    LeavesAt(platform::DeviceHandle inner, DownloadSession& session, bool told)
        : inner(std::move(inner)), session(session), told(told) {}
    int Send(const platform::ScsiRequest& request) override {
      if (++sent == 500 && told) session.PlayerLeft();
      return sent >= 500 ? 0 : inner->Send(request);
    }
    void Close() override { inner->Close(); }
    platform::DeviceHandle inner;
    DownloadSession& session;
    bool told;
    int sent = 0;
  };
  for (const bool told : {false, true}) {
    SCOPED_TRACE(told ? "the front end heard it leave" : "requests failed, nobody said why");
    WatchedRun f("sim:chip=0x73");
    ASSERT_EQ(f.Prepare(), StartEnd::Ready);
    f.job.deviceHandle = std::make_shared<LeavesAt>(f.job.deviceHandle, f.session, told);
    f.Run();
    ASSERT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.records[0].end, history::kEndFailed);
    if (told) {
      EXPECT_EQ(f.records[0].message, kPulledOutText);
    } else {
      EXPECT_NE(f.records[0].message, kPulledOutText);
      EXPECT_FALSE(f.records[0].message.empty());
    }
  }
}

// The digest names the bytes the copy loaded and wrote: a file replaced after the start's check
// is recorded as what the run found at the copy's turn.
TEST(RunRecorder, TheImageDigestIsOfTheBytesTheCopyWrote) {
  WatchedRun f("sim:chip=0x73");
  ASSERT_EQ(f.Prepare(), StartEnd::Ready);
  const std::string before = FileDigest(f.run.uitPath);
  // Replaced while the IMPM copy is written, before the UIT copy loads its file.
  struct Replace : RunEvents {
    explicit Replace(test::RunFiles& run) : run(run) {}
    void CopyStarted(ImageCopy copy) override {
      if (copy.image != RunImage::Impm || copy.backup) return;
      std::vector<std::uint8_t> body = run.uitBody;
      body[0] ^= 0xFF;
      run.folder.Write("menu.uit", PackImage(body));
    }
    test::RunFiles& run;
  } replace(f.run);
  f.session.Listen(replace);
  f.Run();
  ASSERT_EQ(f.records.size(), 1u);
  const std::string after = FileDigest(f.run.uitPath);
  ASSERT_NE(before, after);
  EXPECT_EQ(f.records[0].end, history::kEndDone);
  EXPECT_EQ(f.records[0].images[1].sha256, after);
}

}  // namespace
}  // namespace kma
