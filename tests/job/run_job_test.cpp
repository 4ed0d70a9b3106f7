#include <gtest/gtest.h>

#include <functional>

#include "downloader/job/start_check.h"
#include "downloader/job/texts.h"
#include "tests/job/job_fixture.h"

namespace kma {
namespace {

using test::JobOnPlayer;
using test::RunFiles;
using test::RunFixture;

// The recorder keeps each report as one string with its kind in front, so a single list comparison
// covers texts, progress values and their order together.
const std::string kFormatting = std::string("status ") + texts::kStatusFormatting;
const std::string kVerifying = std::string("status ") + texts::kStatusVerifying;
const std::string kFailed = std::string("status ") + texts::kStatusFailed;
const std::string kCompleted = std::string("status ") + texts::kStatusCompleted;

// The reports of one copy: a progress step per row, then the read-back.
void AddCopy(std::vector<std::string>& events, int& counter, const std::string& text, int rows,
             bool backward, bool verify = true) {
  events.push_back("status " + text);
  for (int i = 0; i < rows; ++i) {
    // The counter runs on across copies. With 10, 1 and 2 rows, each copy verified, it stands at
    // 42, 64, 70, 74, 84 and 90 after the six copies: a transfer adds 4 a row, a backup 2 a row,
    // and each read-back 2 more.
    counter += backward ? 2 : 4;
    events.push_back("progress " + std::to_string(counter));
  }
  if (verify) {
    events.push_back(kVerifying);
    counter += 2;
    events.push_back("progress " + std::to_string(counter));
  }
}

// The end of a completed run does not continue the counter: progress jumps to 100 from wherever
// the copies left it (90 in a full run) and is set back to 0 after the status.
void AddDoneEnd(std::vector<std::string>& events) {
  for (const std::string& e : {std::string("progress 100"), kCompleted, std::string("progress 0"),
                               std::string("enable-start")}) {
    events.push_back(e);
  }
}

TEST(RunJob, AFullRunReportsEveryStepAndLeavesEveryCopyInPlace) {
  // The bad= entries change no report: the row counts 10, 1 and 2 are the same ones expected below
  // of a player without them.
  RunFixture f("sim:chip=0x73,bad=3+1000");
  ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
  ASSERT_TRUE(f.Run());

  // "progress 1" belongs to the format and is not part of the counter, which starts at 0, so the
  // first row of the first copy reports 4 and not 5.
  std::vector<std::string> expected = {kFormatting, "progress 1"};
  int counter = 0;
  AddCopy(expected, counter, "状态：正在传送IMPM文件…", 10, false);
  AddCopy(expected, counter, "状态：正在备份IMPM文件…", 10, true);
  AddCopy(expected, counter, "状态：正在传送UIT文件…", 1, false);
  AddCopy(expected, counter, "状态：正在备份UIT文件…", 1, true);
  AddCopy(expected, counter, "状态：正在传送Font文件…", 2, false);
  AddCopy(expected, counter, "状态：正在备份Font文件…", 2, true);
  AddDoneEnd(expected);
  EXPECT_EQ(f.notifier.events, expected);
  EXPECT_TRUE(f.messages.empty());

  const auto& t = f.job.areaTable;
  // Each body is looked for at its primary area and at its backup: entries 41 and 94, 1 and 91, 20
  // and 92. The last argument marks a backup, whose blocks run downwards from the area's first.
  EXPECT_TRUE(f.Holds(t[41], 0, test::BuiltInBody(), false));
  EXPECT_TRUE(f.Holds(t[94], 0, test::BuiltInBody(), true));
  EXPECT_TRUE(f.Holds(t[1], 0, f.run.uitBody, false));
  EXPECT_TRUE(f.Holds(t[91], 0, f.run.uitBody, true));
  EXPECT_TRUE(f.Holds(t[20], 0, f.run.fontBody, false));
  EXPECT_TRUE(f.Holds(t[92], 0, f.run.fontBody, true));
  EXPECT_TRUE(f.player->IsClosed());
  EXPECT_FALSE(f.job.deviceHandle);
  // The run uses up the format flag, which the preparation had set to 1, but leaves the image
  // selection as it was.
  EXPECT_EQ(f.job.formatFlag, 0);
  EXPECT_EQ(f.job.imageSelection, 7);
}

TEST(RunJob, OptionsLeaveOutTheirSteps) {
  struct Case {
    const char* name;
    std::uint8_t format, backup, verify, selection;
  };
  for (const Case c : {Case{"no format", 0, 1, 1, 7}, Case{"no backup", 1, 0, 1, 7},
                       Case{"no verification", 1, 1, 0, 7}, Case{"no images", 1, 1, 1, 0},
                       Case{"font only", 0, 0, 1, 4}}) {
    SCOPED_TRACE(c.name);
    RunFixture f("sim:chip=0x73");
    ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
    // The flags are set after Prepare, because the preparation fills them from the settings and
    // would overwrite them.
    f.job.formatFlag = c.format;
    f.job.backupFlag = c.backup;
    f.job.verifyFlag = c.verify;
    f.job.imageSelection = c.selection;
    ASSERT_TRUE(f.Run());

    std::vector<std::string> expected;
    // Without a format both its status and "progress 1" are missing, so the "font only" case
    // reports 4 and 8 for its two rows, 10 for the read-back, and then goes straight to 100.
    if (c.format) expected = {kFormatting, "progress 1"};
    int counter = 0;
    const struct {
      std::uint8_t bit;
      const char *transfer, *backup;
      int rows;
    } images[] = {{1, "状态：正在传送IMPM文件…", "状态：正在备份IMPM文件…", 10},
                  {2, "状态：正在传送UIT文件…", "状态：正在备份UIT文件…", 1},
                  {4, "状态：正在传送Font文件…", "状态：正在备份Font文件…", 2}};
    for (const auto& image : images) {
      // An image that is not selected adds neither reports nor steps to the counter. With
      // selection 0 the list is just the format's two reports and the ending.
      if (!(c.selection & image.bit)) continue;
      AddCopy(expected, counter, image.transfer, image.rows, false, c.verify);
      if (c.backup) AddCopy(expected, counter, image.backup, image.rows, true, c.verify);
    }
    AddDoneEnd(expected);
    EXPECT_EQ(f.notifier.events, expected);
  }
}

TEST(RunJob, CapacityMovesTheUitImageUpBy128Sectors) {
  struct Case {
    const char* device;
    std::uint32_t blocksUp, offset;
  };
  // Both rows describe the same shift of 128 sectors. Chip 0x73 has 32 sectors in a block, so the
  // image begins four whole blocks higher; on 0xF1 the shift stays inside the first block and
  // shows as a sector offset.
  for (const Case c : {Case{"sim:chip=0x73", 4, 0}, Case{"sim:chip=0xF1", 0, 128}}) {
    SCOPED_TRACE(c.device);
    RunFixture f(c.device);
    DownloadSettings settings = f.run.Settings();
    settings.capacity = 1;
    ASSERT_EQ(f.Prepare(settings), PrepareResult::Ready);
    ASSERT_TRUE(f.Run());
    const auto& t = f.job.areaTable;
    // The table entry of the UIT area depends on the geometry, so it is looked up for each device
    // once the job is prepared; tests bound to one chip index entry 1 directly.
    const std::uint32_t uitArea = static_cast<std::uint32_t>(t[f.job.geometry.unitCount]);
    EXPECT_TRUE(f.Holds(uitArea + c.blocksUp, c.offset, f.run.uitBody, false));
    // The backup follows the offset but not the block shift: on 0x73 it still begins at the start
    // of area 91, on 0xF1 it begins 128 sectors in.
    EXPECT_TRUE(f.Holds(t[91], c.offset, f.run.uitBody, true));
  }
}

TEST(RunJob, AKernelChecksumErrorEndsWithTwoMessagesAndStartEnabled) {
  RunFixture f("sim:chip=0x73,kernel-checksum=bad");
  ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
  // The run has failed here, yet returns true, because the worker is left in a state where Start
  // is enabled again. The format was already reported by then, and no copy is begun.
  ASSERT_TRUE(f.Run());
  EXPECT_EQ(f.messages,
            (std::vector<std::string>{texts::kKernelChecksumError, texts::kFlashInitError}));
  const std::vector<std::string> expected = {kFormatting, "progress 1", "progress 100",
                                             kFailed,     "progress 0", "enable-start"};
  EXPECT_EQ(f.notifier.events, expected);
  EXPECT_TRUE(f.player->IsClosed());
}

TEST(RunJob, AUitFileWithAWrongKeyIsSkippedTwiceAndTheRunFails) {
  RunFixture f("sim:chip=0x73");
  auto image = PackImage(f.run.uitBody);
  // The preparation does not look into the files, so a wrong first byte is still Ready and comes
  // to light when the run loads the file.
  image[0] = 'K';
  f.run.uitPath = f.run.folder.Write("menu.uit", image);
  ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
  ASSERT_TRUE(f.Run());
  // The file is refused once for the primary copy and once for the backup, hence the same message
  // twice.
  EXPECT_EQ(f.messages, (std::vector<std::string>{texts::kFileKeyError, texts::kFileKeyError}));
  EXPECT_EQ(f.notifier.events.back(), "enable-start");
  // The other copies are written, but a player without its UIT file is no completed run.
  EXPECT_EQ(f.notifier.events[f.notifier.events.size() - 3], kFailed);
  // One bit per copy, at the copy's index: bits 2 and 3 are the UIT primary and the UIT backup.
  EXPECT_EQ(f.job.skippedCopies, 0b001100);
  const auto& t = f.job.areaTable;
  EXPECT_FALSE(f.Holds(t[1], 0, f.run.uitBody, false));
  EXPECT_TRUE(f.Holds(t[20], 0, f.run.fontBody, false));
  EXPECT_TRUE(f.Holds(t[92], 0, f.run.fontBody, true));
}

// A notifier that replaces the UIT file once the run has reached a given step.
struct FileChangingNotifier : test::RecordingNotifier {
  // The change happens inside the call, so the new file is in place before the run gets control
  // back from reporting the status. The status is recorded first and stays in the events.
  void SetStatusText(const std::string& text) override {
    test::RecordingNotifier::SetStatusText(text);
    if (text == trigger) change();
  }
  // Compared with the bare status text, without the "status " prefix of the recorded events.
  std::string trigger;
  // Must be set whenever the trigger can occur: calling an empty std::function throws
  // std::bad_function_call.
  std::function<void()> change;
};

TEST(RunJob, AFileThatChangesAfterTheCheckIsSkippedAndTheRunFails) {
  RunFixture f("sim:chip=0x73");
  ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
  // Shows that the files were good before the run, so the errors that follow can only come from
  // the later change.
  ASSERT_TRUE(CheckSelectedCopies(f.job).Passes());
  FileChangingNotifier notifier;
  // The IMPM backup is the last copy before the UIT ones, so the file is replaced after the run
  // has begun but before its first UIT copy.
  notifier.trigger = texts::kStatusBackupImpm;
  notifier.change = [&f] {
    auto image = PackImage(f.run.uitBody);
    image[6] = '?';  // the key
    // Written under the same name, so the path already stored in the job now leads to the changed
    // image.
    f.run.folder.Write("menu.uit", image);
  };
  // From here on the events go to this notifier; f.notifier no longer sees the run.
  f.job.notifier = &notifier;
  ASSERT_TRUE(f.Run());
  EXPECT_EQ(f.messages, (std::vector<std::string>{texts::kFileKeyError, texts::kFileKeyError}));
  EXPECT_EQ(notifier.events[notifier.events.size() - 3], kFailed);
  EXPECT_EQ(notifier.events.back(), "enable-start");
  // Indexes 2 and 3, so the expected value is 4 + 8 = 12, the same as 0b001100 in the test with
  // the wrong key.
  EXPECT_EQ(f.job.skippedCopies, (1 << ImageCopy{RunImage::Uit, false}.Index()) |
                                     (1 << ImageCopy{RunImage::Uit, true}.Index()));
  EXPECT_TRUE(f.Holds(f.job.areaTable[92], 0, f.run.fontBody, true));
  EXPECT_TRUE(f.player->IsClosed());
}

TEST(RunJob, FailuresThatEndTheWorkerLeaveStartDisabledAndCloseTheDevice) {
  struct Case {
    const char* name;
    std::string device;
    std::string message;  // empty: none
  };
  // The format is the first request after those of the preparation.
  RunFixture probe("sim:chip=0x73");
  ASSERT_EQ(probe.Prepare(probe.run.Settings()), PrepareResult::Ready);
  // The probe sends the same preparation requests as the case will, so their count places the
  // failure on the request right after them. Taking the count from the log keeps this true if the
  // preparation comes to send more or fewer.
  const std::string failFormat =
      "sim:chip=0x73,fail-after=" + std::to_string(probe.log->requests.size());
  // Sector 165 lies in the built-in image's primary copy, whose area begins at block 2 on a
  // freshly formatted 0x73 player.
  for (const Case& c : {Case{"format fails", failFormat, ""},
                        Case{"read-back differs", "sim:chip=0x73,flip=165", texts::kReadBackError},
                        Case{"missing file", "sim:chip=0x73", texts::kFileOpenError},
                        Case{"checksum error", "sim:chip=0x73", texts::kFileCheckSumError}}) {
    SCOPED_TRACE(c.name);
    RunFixture f(c.device);
    // Both kinds of file damage are done before Prepare, which still returns Ready because it does
    // not open the files.
    if (c.message == texts::kFileOpenError) std::filesystem::remove(f.run.fontPath);
    if (c.message == texts::kFileCheckSumError) {
      auto image = PackImage(f.run.fontBody);
      // One bit is changed after packing, so checksum and contents no longer agree while the key
      // still passes; a byte of the key would give the skip-and-go-on behaviour instead.
      image[14] ^= 0x40;
      f.run.folder.Write("font.hzk", image);
    }
    ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
    EXPECT_FALSE(f.Run());
    if (c.message.empty()) {
      EXPECT_TRUE(f.messages.empty());
    } else {
      // Exactly one message: the run stops at the first failure and does not try the backup of the
      // same file, unlike a file with a wrong key.
      EXPECT_EQ(f.messages, std::vector<std::string>{c.message});
    }
    const auto& events = f.notifier.events;
    // Without three events, end() - 3 below would point before the start of the vector.
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{kFailed, "progress 0", "end-worker"}));
    EXPECT_EQ(std::count(events.begin(), events.end(), "enable-start"), 0);
    EXPECT_TRUE(f.player->IsClosed());
  }
}

TEST(RunJob, ABlockMarkThatCannotBeReadEndsTheRunFailed) {
  // A fresh 0x73 player: the UIT area begins at block 122 and the Font backup at block 925 (the
  // lowest block the backup layout counts). Both files cover two blocks, so each walk of their
  // copies reads the marks of a second block. Before, a failed read there moved the copy one
  // block on and the run completed.
  // Every copy's second block is walked before any copy is written, when the run counts the good
  // blocks each copy will cross after the format: that ends the run there, with nothing written.
  struct Case {
    const char* name;
    const char* failing;  // spare-error sectors
  };
  for (const Case c : {Case{"primary copy, the block's own sector", "3936"},
                       Case{"primary copy, the sector after it", "3937"},
                       Case{"backup copy, walking down", "29568"}}) {
    SCOPED_TRACE(c.name);
    RunFixture f(std::string("sim:chip=0x73,spare-error=") + c.failing);
    const RunFiles files(64 * 512, 40 * 512);
    ASSERT_EQ(f.Prepare(files.Settings()), PrepareResult::Ready);
    EXPECT_TRUE(f.Run());
    EXPECT_EQ(f.messages, std::vector<std::string>{texts::kBlockMarkReadError});
    const auto& events = f.notifier.events;
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{kFailed, "progress 0", "enable-start"}));
    EXPECT_EQ(f.log->Count(VendorOp::WriteSector), 0u);
    EXPECT_EQ(std::count(events.begin(), events.end(), kCompleted), 0);
    EXPECT_TRUE(f.player->IsClosed());
  }
}

TEST(RunJob, ABlockMarkThatCannotBeReadFailsIdentification) {
  // Sector 32 is the kernel block's own: its mark is read by the identification after the format.
  RunFixture f("sim:chip=0x73,spare-error=32");
  // The preparation passes although this spare area cannot be read, so the error has to come from
  // the run, after its format.
  ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
  ASSERT_TRUE(f.Run());
  EXPECT_EQ(f.messages,
            (std::vector<std::string>{texts::kBlockMarkReadError, texts::kFlashInitError}));
  const std::vector<std::string> expected = {kFormatting, "progress 1", "progress 100",
                                             kFailed,     "progress 0", "enable-start"};
  EXPECT_EQ(f.notifier.events, expected);
}

TEST(PrepareJob, ABlockMarkThatCannotBeReadLeavesTheBackupAreasUnplaced) {
  // Block 1000 lies among the blocks counted down from block 1023 for the backup areas.
  RunFixture f("sim:chip=0x73,spare-error=32000");
  // Sector 32000 is the first of block 1000 at 32 sectors a block. The failure ends the
  // preparation before anything is erased, as the format count below confirms.
  EXPECT_EQ(f.Prepare(f.run.Settings()), PrepareResult::NotIdentified);
  EXPECT_EQ(f.messages, std::vector<std::string>{texts::kBlockMarkReadError});
  EXPECT_EQ(f.log->Count(VendorOp::FormatFlash), 0u);
}

TEST(PrepareJob, FillsTheJobFromTheSettingsOfTheStart) {
  RunFixture f("sim:chip=0x73");
  const DownloadSettings settings = f.run.Settings();
  ASSERT_EQ(f.Prepare(settings), PrepareResult::Ready);
  EXPECT_EQ(f.job.imageSelection, 7);
  EXPECT_STREQ(f.job.impmPath, "bin");
  EXPECT_EQ(f.job.uitPath, settings.uitPath);
  EXPECT_EQ(f.job.fontPath, settings.fontPath);
  EXPECT_EQ(f.job.formatFlag, 1);
  // Area 91 is the UIT backup; it lies two blocks below block 1023, where the count for the backup
  // areas starts.
  EXPECT_EQ(f.job.areaTable[91], 1021);
  // Identification before a format reads nothing but the chip and the bad-block marks.
  EXPECT_EQ(f.log->Count(VendorOp::ReadSector), 0u);
}

TEST(PrepareJob, RefusesPathsThatDoNotFitAndChipsItDoesNotKnow) {
  RunFixture f("sim:chip=0x73");
  DownloadSettings settings = f.run.Settings();
  settings.fontPath = std::string(127, 'f');
  EXPECT_EQ(PrepareJob(f.job, settings, f.log), PrepareResult::Ready);
  settings.fontPath = std::string(128, 'f');
  // Cleared so that an empty log afterwards proves the path is refused before any request goes to
  // the player.
  f.log->requests.clear();
  EXPECT_EQ(PrepareJob(f.job, settings, f.log), PrepareResult::PathTooLong);
  EXPECT_TRUE(f.log->requests.empty());
  // The limit counts characters: 127 of three bytes each fit, and are kept whole.
  std::string chinese;
  // 127 characters of three bytes make 381 bytes, so a limit counted in bytes would refuse this
  // path.
  for (int i = 0; i < 127; ++i) chinese += "文";
  settings.fontPath = chinese;
  EXPECT_EQ(PrepareJob(f.job, settings, f.log), PrepareResult::Ready);
  EXPECT_EQ(f.job.fontPath, chinese);
  settings.fontPath = chinese + "件";
  EXPECT_EQ(PrepareJob(f.job, settings, f.log), PrepareResult::PathTooLong);
  // Bytes that continue no character cannot pass for a short path.
  settings.fontPath = std::string(600, '\x80');
  // A count of the bytes that begin a character would find 0 in these 600 bytes, well under the
  // limit of 127.
  EXPECT_EQ(PrepareJob(f.job, settings, f.log), PrepareResult::PathTooLong);

  RunFixture unknown("sim:chip=0x42");
  EXPECT_EQ(PrepareJob(unknown.job, unknown.run.Settings(), unknown.log),
            PrepareResult::NotIdentified);
  EXPECT_EQ(unknown.messages, std::vector<std::string>{texts::kUnknownChip});
  // The settings ask for images, but the job has none selected after a chip that was not
  // identified.
  EXPECT_EQ(unknown.job.imageSelection, 0);
}

}  // namespace
}  // namespace kma
