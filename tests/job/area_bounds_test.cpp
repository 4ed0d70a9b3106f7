// Every copy stays inside its own area, also when the check before the run is not made (or the
// file grew since): image sizes against every chip's areas, the neighbouring areas untouched.
// And the backups are laid out on the flash as the format leaves it.

#include <gtest/gtest.h>

#include <algorithm>

#include "downloader/job/check_copies.h"
#include "downloader/job/texts.h"
#include "simulator/system_area_layout.h"
#include "tests/job/job_fixture.h"
#include "tests/support/temp_folder.h"

namespace kma {
namespace {

using test::RunFixture;

const std::string kFailed = std::string("status ") + texts::kStatusFailed;
const std::string kCompleted = std::string("status ") + texts::kStatusCompleted;

// True when no request after the format wrote or erased a sector of blocks [first, end).
bool Untouched(const test::RequestLog& log, std::uint32_t first, std::uint32_t end, int shift) {
  bool formatted = false;
  for (const auto& r : log.requests) {
    if (r.op == VendorOp::FormatFlash) formatted = true;
    if (!formatted || (r.op != VendorOp::WriteSector && r.op != VendorOp::EraseBlock)) continue;
    const std::uint32_t block = r.argument >> shift;
    if (block >= first && block < end) return false;
  }
  return true;
}

TEST(AreaBounds, TheDownloaderKnowsTheAreaSizesThePlayerLaysOut) {
  auto sectorsOf = [](sim::SystemAreaId id) {
    for (const auto& area : sim::kSystemAreas) {
      if (area.id == id) return static_cast<std::int32_t>(area.sectors);
    }
    return -1;
  };
  EXPECT_EQ(sectorsOf(sim::SystemAreaId::Impm), kImpmAreaSectors);
  EXPECT_EQ(sectorsOf(sim::SystemAreaId::Font), kFontAreaSectors);
  EXPECT_EQ(sectorsOf(sim::SystemAreaId::Uit), kUitAreaSectors);
  EXPECT_EQ(sectorsOf(sim::SystemAreaId::Reserved1), kReservedAreaSectors);
}

TEST(AreaBounds, APrimaryCopyLongerThanItsAreaIsRefusedBeforeAnythingOfItIsWritten) {
  constexpr std::size_t MiB = 1024 * 1024;
  for (const GeometryRow& row : GeometryTable) {
    for (const RunImage image : {RunImage::Font, RunImage::Uit}) {
      for (const bool over : {false, true}) {
        char name[48];
        std::snprintf(name, sizeof name, "sim:chip=0x%02X", row.deviceCode);
        SCOPED_TRACE(std::string(name) + (image == RunImage::Font ? " Font" : " UIT") +
                     (over ? " one byte over" : " exactly its area"));
        const bool font = image == RunImage::Font;
        // One plan holds 100 blocks: on 16 KiB blocks that is less than the UIT area.
        const std::size_t uitFits =
            std::min<std::size_t>(2 * MiB, 100 * (std::size_t{512} << row.geometry.blockShift));
        RunFixture f(name, font ? 3000 : (over ? 2 * MiB + 1 : uitFits),
                     font ? MiB + (over ? 1 : 0) : 3000);
        DownloadSettings settings = f.run.Settings();
        settings.backupFlag = 0;  // a 2 MiB UIT file does not fit its backup area
        ASSERT_EQ(f.Prepare(settings), PrepareResult::Ready);
        // The run itself bounds the copy: the check before it is left out here.
        const bool returned = f.Run();
        const int shift = f.job.geometry.blockShift;
        const auto& t = f.job.areaTable;
        const int u = f.job.geometry.unitCount;
        // The area after the Font area is the UIT area; after the UIT area the player's own.
        const std::uint32_t next = static_cast<std::uint32_t>(font ? t[u] : t[u + 1]);
        const std::uint32_t reservedEnd =
            static_cast<std::uint32_t>(t[u + 3] + (kReservedAreaSectors >> shift));
        const std::uint32_t nextEnd = font ? next + (kUitAreaSectors >> shift) : reservedEnd;
        if (over) {
          EXPECT_FALSE(returned);
          EXPECT_EQ(f.messages, std::vector<std::string>{texts::kFileSizeError});
          EXPECT_EQ(f.notifier.events.back(), "end-worker");
          // The font area's neighbour is the UIT area, written before it: nothing of the Font
          // file reached it, and nothing reached the player's own areas.
          EXPECT_TRUE(Untouched(*f.log, static_cast<std::uint32_t>(t[u + 1]), reservedEnd, shift));
          if (font) {
            EXPECT_TRUE(f.Holds(next, 0, f.run.uitBody, false)) << "the UIT copy was overwritten";
          } else {
            EXPECT_TRUE(Untouched(*f.log, next, nextEnd, shift));
          }
        } else {
          EXPECT_TRUE(returned);
          EXPECT_TRUE(f.messages.empty());
          EXPECT_EQ(f.notifier.events[f.notifier.events.size() - 3], kCompleted);
          EXPECT_TRUE(
              f.Holds(font ? t[20] : t[u], 0, font ? f.run.fontBody : f.run.uitBody, false));
          if (font) {
            EXPECT_TRUE(f.Holds(next, 0, f.run.uitBody, false));
          }
        }
      }
    }
  }
}

TEST(AreaBounds, BackupsPushedIntoTheSystemAreaStopTheRunBeforeAnyCopy) {
  // Blocks 400-1000 bad: the backups reach down to block 261, inside the system area that the
  // format lays out up to block 297.
  sim::SimulatorOptions options;
  options.chipCode = 0x73;
  for (std::uint32_t block = 400; block <= 1000; ++block) options.factoryBadBlocks.push_back(block);
  RunFixture f(test::OpenPlayer(options));
  ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
  ASSERT_TRUE(CheckSelectedCopies(f.job).Passes());
  EXPECT_TRUE(f.Run());
  EXPECT_EQ(f.messages, std::vector<std::string>{texts::kBackupAreaError});
  const auto& events = f.notifier.events;
  EXPECT_EQ(events[events.size() - 3], kFailed);
  EXPECT_EQ(events.back(), "enable-start");
  EXPECT_TRUE(Untouched(*f.log, 0, 1024, f.job.geometry.blockShift));
  EXPECT_TRUE(f.player->IsClosed());
}

TEST(AreaBounds, BackupsAreLaidOutOnTheFlashAsTheFormatLeftIt) {
  // Block 1021 turns bad during the format: the UIT backup, planned there before it, moves down.
  // A new player is formatted as it opens, so the player comes from a flash file made before.
  test::TempFolder folder;
  const std::string file = (folder.Path() / "player.flash").string();
  test::OpenPlayer("sim:chip=0x73,file=" + file)->Close();
  RunFixture f("sim:chip=0x73,bad-erase=1021,file=" + file);
  ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
  EXPECT_EQ(f.job.areaTable[91], 1021);
  ASSERT_TRUE(f.Run());
  EXPECT_TRUE(f.messages.empty());
  EXPECT_EQ(f.notifier.events[f.notifier.events.size() - 3], kCompleted);
  const auto& t = f.job.areaTable;
  EXPECT_EQ(t[91], 1020);
  EXPECT_EQ(t[94], 980);
  EXPECT_EQ(t[93], 940);
  EXPECT_EQ(t[92], 924);
  EXPECT_TRUE(f.Holds(1020, 0, f.run.uitBody, true));
  EXPECT_TRUE(f.Holds(924, 0, f.run.fontBody, true));
  EXPECT_TRUE(f.Holds(980, 0, test::BuiltInBody(), true));
}

}  // namespace
}  // namespace kma
