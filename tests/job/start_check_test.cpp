// The check before a run: which copies it refuses, that it sends nothing that changes the
// player, and the progress total it measures the run by.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "downloader/job/run_events.h"
#include "downloader/job/start_check.h"
#include "downloader/job/texts.h"
#include "tests/job/job_fixture.h"

namespace kma {
namespace {

using test::RunFixture;

bool OnlyReads(const test::RequestLog& log) {
  for (const auto& r : log.requests) {
    if (r.op != VendorOp::ReadId && r.op != VendorOp::ReadSpare && r.op != VendorOp::ReadSector) {
      return false;
    }
  }
  return true;
}

TEST(CheckSelectedCopies, RefusesEveryCopyThatWouldFailWithoutTouchingThePlayer) {
  struct Case {
    const char* name;
    const char* device;
    std::size_t uitBytes;
    std::size_t fontBytes;
    enum { None, Missing, BadKey, BadChecksum, KeyOnly } damage;
    ImageCopy refused;
    const char* message;
  };
  constexpr std::size_t MiB = 1024 * 1024;
  const Case cases[] = {
      {"missing UIT file",
       "sim:chip=0x73",
       3000,
       20000,
       Case::Missing,
       {RunImage::Uit, false},
       texts::kFileOpenError},
      {"UIT key",
       "sim:chip=0x73",
       3000,
       20000,
       Case::BadKey,
       {RunImage::Uit, false},
       texts::kFileKeyError},
      {"Font checksum",
       "sim:chip=0xF1",
       3000,
       20000,
       Case::BadChecksum,
       {RunImage::Font, false},
       texts::kFileCheckSumError},
      {"Font file of the key alone",
       "sim:chip=0x73",
       3000,
       20000,
       Case::KeyOnly,
       {RunImage::Font, false},
       texts::kFileHeaderError},
      // Fits its own area (2 MiB) but not its backup area (640 KiB).
      {"UIT larger than its backup area",
       "sim:chip=0x73",
       640 * 1024 + 1,
       20000,
       Case::None,
       {RunImage::Uit, true},
       texts::kBackupSizeError},
      {"Font one byte over its area",
       "sim:chip=0x73",
       3000,
       MiB + 1,
       Case::None,
       {RunImage::Font, false},
       texts::kFileSizeError},
      {"UIT one byte over its area",
       "sim:chip=0xF1",
       2 * MiB + 1,
       20000,
       Case::None,
       {RunImage::Uit, false},
       texts::kFileSizeError},
      // 101 blocks of 16 KiB: more rows than one plan holds.
      {"UIT past the plan",
       "sim:chip=0x73",
       101 * 16384,
       20000,
       Case::None,
       {RunImage::Uit, false},
       texts::kFileSizeError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture f(c.device, c.uitBytes, c.fontBytes);
    if (c.damage == Case::Missing) std::filesystem::remove(f.run.uitPath);
    if (c.damage == Case::BadKey) {
      auto image = PackImage(f.run.uitBody);
      image[3] = 'X';
      f.run.folder.Write("menu.uit", image);
    }
    if (c.damage == Case::KeyOnly) {
      const auto image = PackImage(f.run.fontBody);
      f.run.folder.Write("font.hzk", {image.begin(), image.begin() + kImageKeyBytes});
    }
    if (c.damage == Case::BadChecksum) {
      auto image = PackImage(f.run.fontBody);
      image[15] ^= 1;
      f.run.folder.Write("font.hzk", image);
    }
    ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
    const CopyCheck check = CheckSelectedCopies(f.job);
    ASSERT_FALSE(check.Passes());
    EXPECT_EQ(check.refused->Index(), c.refused.Index());
    EXPECT_EQ(check.message, c.message);
    EXPECT_EQ(check.path, c.refused.image == RunImage::Uit ? f.run.uitPath : f.run.fontPath);
    // The check shows nothing itself and leaves the job's links as they were.
    EXPECT_TRUE(f.messages.empty());
    EXPECT_EQ(f.job.notifier, &f.notifier);
    EXPECT_TRUE(f.notifier.events.empty());
    // Only reads: the chip, the bad-block marks and the kernel block the player has now.
    EXPECT_TRUE(OnlyReads(*f.log));
  }
}

// Only the code image's slot names the built-in image: a UI file a person calls "bin" is a file,
// and without one the copy is refused rather than written with the code image.
TEST(CheckSelectedCopies, AUiFileCalledBinIsAFile) {
  RunFixture f("sim:chip=0x73");
  DownloadSettings settings = f.run.Settings();
  settings.uitPath = kBuiltInImagePath;
  ASSERT_FALSE(std::filesystem::exists(kBuiltInImagePath));
  ASSERT_EQ(f.Prepare(settings), PrepareResult::Ready);
  EXPECT_STREQ(f.job.impmPath, kBuiltInImagePath);
  const CopyCheck check = CheckSelectedCopies(f.job);
  ASSERT_FALSE(check.Passes());
  EXPECT_EQ(check.refused->Index(), (ImageCopy{RunImage::Uit, false}.Index()));
  EXPECT_EQ(check.message, texts::kFileOpenError);
}

TEST(CheckSelectedCopies, AreaSizedFilesPassOnEveryChip) {
  constexpr std::size_t MiB = 1024 * 1024;
  for (const GeometryRow& row : GeometryTable) {
    char device[32];
    std::snprintf(device, sizeof device, "sim:chip=0x%02X", row.deviceCode);
    SCOPED_TRACE(device);
    // The UIT file as large as its backup area, the Font file as large as its area.
    RunFixture f(device, 640 * 1024, MiB);
    ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
    const CopyCheck check = CheckSelectedCopies(f.job);
    EXPECT_TRUE(check.Passes()) << check.message;
  }
}

// A notifier that maps every progress report as a display does and keeps what it shows.
struct ScaledNotifier : test::RecordingNotifier {
  void SetProgress(std::int32_t position) override {
    test::RecordingNotifier::SetProgress(position);
    shown.push_back(scale.Map(position));
    lastRead = !events.empty() && events.size() >= 2 &&
               events[events.size() - 2] == std::string("status ") + texts::kStatusVerifying;
    if (shown.back() == 100 && fullAt < 0) fullAt = static_cast<int>(shown.size()) - 1;
    if (lastRead) lastReadBack = static_cast<int>(shown.size()) - 1;
  }
  ProgressScale scale;
  std::vector<int> shown;
  bool lastRead = false;
  int fullAt = -1;
  int lastReadBack = -1;
};

TEST(ProgressScale, TheBarFillsSteadilyAndIsFullOnlyAfterTheLastReadBack) {
  struct Case {
    const char* device;
    std::size_t uitBytes;
    std::size_t fontBytes;
  };
  for (const Case c : {Case{"sim:chip=0x73", 3000, 20000}, Case{"sim:chip=0x73", 600000, 1000000},
                       Case{"sim:chip=0xF1", 100, 512}, Case{"sim:chip=0xDA", 600000, 70000}}) {
    SCOPED_TRACE(std::string(c.device) + " " + std::to_string(c.uitBytes));
    RunFixture f(c.device, c.uitBytes, c.fontBytes);
    ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
    const CopyCheck check = CheckSelectedCopies(f.job);
    ASSERT_TRUE(check.Passes()) << check.message;
    ScaledNotifier notifier;
    notifier.scale = ProgressScale(check.progressTotal);
    f.job.notifier = &notifier;
    ASSERT_TRUE(f.Run());
    // The worker's counter ends exactly at the total the check measured.
    EXPECT_EQ(f.job.progressCounter, check.progressTotal);
    // Full first at the last read-back's report, never falling back until the end's 0.
    EXPECT_EQ(notifier.fullAt, notifier.lastReadBack);
    for (std::size_t i = 1; i + 1 < notifier.shown.size(); ++i) {
      EXPECT_GE(notifier.shown[i], notifier.shown[i - 1]) << "report " << i;
    }
    EXPECT_EQ(notifier.shown.back(), 0);
    EXPECT_EQ(notifier.shown[notifier.shown.size() - 2], 100);
  }
}

TEST(ProgressScale, WithoutATotalReportsPassAsTheyCome) {
  ProgressScale scale;
  EXPECT_EQ(scale.Map(1), 1);
  EXPECT_EQ(scale.Map(40), 40);
  EXPECT_EQ(scale.Map(240), 100);
  EXPECT_EQ(scale.Map(0), 0);
  ProgressScale measured(400);
  EXPECT_EQ(measured.Map(1), 1);  // the format's 1 shows, small as it is
  EXPECT_EQ(measured.Map(200), 50);
  EXPECT_EQ(measured.Map(100), 50);  // the end's 100 of a run cut short does not empty the bar
  EXPECT_EQ(measured.Map(399), 99);
  EXPECT_EQ(measured.Map(400), 100);
  // The end's reports: a failed run's bar stays where it got to, a done run's is full.
  ProgressScale failed(400);
  EXPECT_EQ(failed.Map(120), 30);
  EXPECT_EQ(failed.MapEnd(100, false), 30);
  EXPECT_EQ(failed.MapEnd(0, false), 0);
  ProgressScale done(40);
  EXPECT_EQ(done.Map(40), 100);
  EXPECT_EQ(done.MapEnd(100, true), 100);
  EXPECT_EQ(done.MapEnd(0, true), 0);
}

}  // namespace
}  // namespace kma

namespace kma {
namespace {

// Counts the requests a run sends from its first copy on.
struct CopyRequestCounter : RunEvents {
  explicit CopyRequestCounter(const DownloadJob& job) : job(job) {}
  void CopyStarted(ImageCopy) override {
    if (!atFirstCopy) atFirstCopy = job.requestsSent;
  }
  const DownloadJob& job;
  std::optional<std::int64_t> atFirstCopy;
};

TEST(PlannedCopyRequests, CountsTheRequestsOfEveryCopyOfARun) {
  const struct {
    const char* device;
    std::size_t uitBytes;
    std::size_t fontBytes;
    std::int64_t walksPastBadBlocks;  // each adds the two marks of the bad block
  } cases[] = {
      {"sim:chip=0x73", 3000, 40 * 512, 0},
      {"sim:chip=0x73", 70 * 512 + 100, 20000, 0},  // three rows, the last one partial
      {"sim:chip=0xF1", 300 * 1024, 20000, 0},
      {"sim:chip=0x73,chips=2", 3000, 40 * 512, 0},
      // The IMPM copy (from block 2, ten blocks) passes block 5 as it writes and as it reads back.
      {"sim:chip=0x73,bad=5", 3000, 40 * 512, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.device << " " << c.uitBytes << " " << c.fontBytes);
    RunFixture fixture(c.device, c.uitBytes, c.fontBytes);
    ASSERT_EQ(fixture.Prepare(fixture.run.Settings()), PrepareResult::Ready);
    const std::int64_t planned = PlannedCopyRequests(fixture.job);
    CopyRequestCounter counter(fixture.job);
    fixture.job.events = &counter;
    ASSERT_TRUE(fixture.Run());
    ASSERT_TRUE(counter.atFirstCopy);
    EXPECT_EQ(fixture.job.requestsSent - *counter.atFirstCopy, planned + 2 * c.walksPastBadBlocks);
  }
}

}  // namespace
}  // namespace kma
