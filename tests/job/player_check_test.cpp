// Checking a player against its files without writing to it: after a download every copy is
// whole; a changed byte is found with its sector; an erased copy is not found; and nothing but
// reads is sent.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

#include "downloader/job/player_check.h"
#include "downloader/job/run_copies.h"
#include "tests/job/job_fixture.h"

namespace kma {
namespace {

using test::JobOnPlayer;
using test::RunFixture;

bool OnlyReads(const test::RequestLog& log) {
  for (const auto& r : log.requests) {
    if (r.op != VendorOp::ReadId && r.op != VendorOp::ReadSpare && r.op != VendorOp::ReadSector) {
      return false;
    }
  }
  return true;
}

// The sector that holds a copy's `index`-th image sector when no bad block lies in its way.
std::uint32_t CopySector(const DownloadJob& job, ImageCopy copy, std::uint32_t index) {
  const auto spb = static_cast<std::uint32_t>(job.geometry.sectorsPerBlock);
  const auto first = static_cast<std::uint32_t>(job.CopyAreaBlock(copy));
  const std::uint32_t block = copy.backup ? first - index / spb : first + index / spb;
  return block * spb + index % spb;
}

// The player a run closed, plugged in again as it was left.
std::shared_ptr<sim::SimulatedPlayer> Replugged(const sim::SimulatedPlayer& player) {
  const sim::NandFlash& old = player.Flash();
  sim::NandFlash flash(*old.ChipCode(0), old.ChipCode(1));
  for (std::uint32_t block = 0; block < old.BlockCount(); ++block) {
    if (const std::uint8_t* raw = old.RawBlock(block)) {
      flash.StoreRawBlock(block, {raw, old.RawBlockBytes()});
    } else {
      flash.EraseBlock(block);
    }
  }
  return std::make_shared<sim::SimulatedPlayer>(player.Options(), std::move(flash));
}

// Image files whose sectors all differ from each other, so that a copy read one block off
// matches nowhere.
struct DistinctFiles {
  static std::vector<std::uint8_t> Body(std::size_t bytes, std::uint8_t seed) {
    std::vector<std::uint8_t> body(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
      body[i] = static_cast<std::uint8_t>(seed + i * 13 + (i / 512) * 7 + (i / (256 * 512)));
    }
    return body;
  }
  DownloadSettings Settings() const {
    DownloadSettings settings = files.Settings();
    settings.uitPath = files.folder.Write("distinct.uit", PackImage(Body(3000, 1)));
    settings.fontPath = files.folder.Write("distinct.hzk", PackImage(Body(40 * 512, 2)));
    return settings;
  }
  test::RunFiles files;
};

void FlipByte(sim::NandFlash& flash, std::uint32_t sector, std::uint32_t byte) {
  const std::uint32_t block = sector / flash.SectorsPerBlock();
  const std::uint8_t* raw = flash.RawBlock(block);
  ASSERT_NE(raw, nullptr);
  std::vector<std::uint8_t> copy(raw, raw + flash.RawBlockBytes());
  copy[(sector % flash.SectorsPerBlock()) * sim::kRawSectorBytes + byte] ^= 0x01;
  flash.StoreRawBlock(block, copy);
}

TEST(CheckPlayerCopies, TellsWholeDiffersAndNotFoundFromReadsAlone) {
  using State = CopyState;
  constexpr ImageCopy kUit{RunImage::Uit, false};
  constexpr ImageCopy kFontBackup{RunImage::Font, true};
  constexpr ImageCopy kImpmBackup{RunImage::Impm, true};
  struct Case {
    const char* name;
    const char* device;
    // Changes the player after its download; the job is the download's.
    std::function<void(sim::NandFlash&, const DownloadJob&)> damage;
    std::array<State, kRunCopies> states;
    // The copy that differs: its first differing sector (as an image sector index) and count.
    ImageCopy differing{RunImage::Impm, false};
    std::int32_t firstIndex = -1;
    std::int32_t differingSectors = 0;
  };
  constexpr auto W = State::Whole;
  const Case cases[] = {
      {"a fresh download",
       "sim:chip=0x73",
       [](sim::NandFlash&, const DownloadJob&) {},
       {W, W, W, W, W, W}},
      {"a flipped byte in the UIT copy, last byte of its third sector",
       "sim:chip=0x73",
       [&](sim::NandFlash& flash, const DownloadJob& job) {
         FlipByte(flash, CopySector(job, kUit, 2), 511);
       },
       {W, W, State::Differs, W, W, W},
       kUit,
       2,
       1},
      {"two flipped bytes in the IMPM backup, large pages",
       "sim:chip=0xF1",
       [&](sim::NandFlash& flash, const DownloadJob& job) {
         FlipByte(flash, CopySector(job, kImpmBackup, 280), 0);
         FlipByte(flash, CopySector(job, kImpmBackup, 5), 17);
       },
       {W, State::Differs, W, W, W, W},
       kImpmBackup,
       5,
       2},
      {"the Font backup erased",
       "sim:chip=0x73",
       [&](sim::NandFlash& flash, const DownloadJob& job) {
         const auto first = static_cast<std::uint32_t>(job.CopyAreaBlock(kFontBackup));
         flash.EraseBlock(first);
         flash.EraseBlock(first - 1);
       },
       {W, W, W, W, W, State::NotFound}},
      {"the UIT backup's block moved out of the layout by a new bad block",
       "sim:chip=0x73",
       [](sim::NandFlash& flash, const DownloadJob&) { flash.MarkBlockBad(1023); },
       {W, State::NotFound, W, State::NotFound, W, State::NotFound}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunFixture download(c.device);
    const DistinctFiles files;
    const DownloadSettings settings = files.Settings();
    ASSERT_EQ(download.Prepare(settings), PrepareResult::Ready);
    ASSERT_TRUE(download.Run());
    c.damage(download.player->Flash(), download.job);

    JobOnPlayer look(Replugged(*download.player));
    const PlayerCheck check = CheckPlayerCopies(look.job, settings, look.log);
    ASSERT_TRUE(check.identified) << check.message;
    ASSERT_FALSE(check.fileFailed) << check.message;
    ASSERT_EQ(check.copies.size(), static_cast<std::size_t>(kRunCopies));
    bool allWhole = true;
    for (int i = 0; i < kRunCopies; ++i) {
      const CopyVerdict& v = check.copies[static_cast<std::size_t>(i)];
      SCOPED_TRACE(CopyName(v.copy));
      EXPECT_EQ(v.copy.Index(), i);
      EXPECT_EQ(CopyStateName(v.state), CopyStateName(c.states[static_cast<std::size_t>(i)]));
      allWhole = allWhole && c.states[static_cast<std::size_t>(i)] == W;
      if (v.state == State::Differs) {
        EXPECT_EQ(v.copy.Index(), c.differing.Index());
        EXPECT_EQ(v.found.firstDiffering,
                  CopySector(download.job, c.differing, static_cast<std::uint32_t>(c.firstIndex)));
        EXPECT_EQ(v.found.differing, c.differingSectors);
      }
      if (v.state == State::Whole) {
        EXPECT_GT(v.found.sectors, 0);
      }
    }
    EXPECT_EQ(check.AllWhole(), allWhole);
    // What a station's history keeps of the check names each copy that is not whole.
    const std::string summary = CheckSummary(check);
    if (allWhole) {
      EXPECT_EQ(summary, "all six copies whole");
    }
    for (int i = 0; i < kRunCopies; ++i) {
      const CopyVerdict& v = check.copies[static_cast<std::size_t>(i)];
      if (v.state == State::Whole) continue;
      const std::string said =
          CopyName(v.copy) + (v.state == State::NotFound ? " not found" : " differs (");
      EXPECT_NE(summary.find(said), std::string::npos) << summary;
    }
    EXPECT_TRUE(OnlyReads(*look.log));
    EXPECT_TRUE(look.messages.empty());
  }
}

TEST(CheckPlayerCopies, AFileThatCannotBeLoadedStopsTheCheckBeforeAnyCopyIsRead) {
  RunFixture download("sim:chip=0x73");
  ASSERT_EQ(download.Prepare(download.run.Settings()), PrepareResult::Ready);
  ASSERT_TRUE(download.Run());
  DownloadSettings settings = download.run.Settings();
  settings.fontPath = (download.run.folder.Path() / "missing.hzk").string();

  JobOnPlayer look(Replugged(*download.player));
  const PlayerCheck check = CheckPlayerCopies(look.job, settings, look.log);
  EXPECT_TRUE(check.identified);
  ASSERT_TRUE(check.fileFailed);
  EXPECT_EQ(check.fileFailed->image, RunImage::Font);
  EXPECT_EQ(check.path, settings.fontPath);
  EXPECT_TRUE(check.copies.empty());
  EXPECT_FALSE(check.AllWhole());
}

TEST(CheckPlayerCopies, APlayerWithoutAKernelBlockIsNotIdentified) {
  JobOnPlayer look("sim:chip=0x73,kernel-checksum=bad");
  test::RunFiles files;
  const PlayerCheck check = CheckPlayerCopies(look.job, files.Settings(), look.log);
  EXPECT_FALSE(check.identified);
  EXPECT_EQ(check.prepared, PrepareResult::NotIdentified);
  EXPECT_EQ(check.message, "kernelblk chksum error !");
  EXPECT_TRUE(OnlyReads(*look.log));
}

// A path too long is told by its result, not by its text: nothing is sent to the player.
TEST(CheckPlayerCopies, APathTooLongIsToldByItsResult) {
  JobOnPlayer look("sim:chip=0x73");
  test::RunFiles files;
  DownloadSettings settings = files.Settings();
  settings.uitPath = "/" + std::string(kLongestJobPath, 'u') + ".uit";
  const PlayerCheck check = CheckPlayerCopies(look.job, settings, look.log);
  EXPECT_FALSE(check.identified);
  EXPECT_EQ(check.prepared, PrepareResult::PathTooLong);
  EXPECT_EQ(check.message, kPathTooLongText);
  EXPECT_TRUE(look.log->requests.empty());
}

}  // namespace
}  // namespace kma
