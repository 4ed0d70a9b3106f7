// Every copy stays inside its own area, as the player's own data bound it: the next area its
// kernel block lists above the copy, whatever sizes and order the player chose, also when the
// check before the run is not made (or the file grew since). And the backups are laid out on the
// flash as the format leaves it, above every area the player lists.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "downloader/flash/listed_areas.h"
#include "downloader/job/start_check.h"
#include "downloader/job/texts.h"
#include "simulator/system_area_layout.h"
#include "tests/job/job_fixture.h"
#include "tests/support/temp_folder.h"

namespace kma {
namespace sim {
// A layout shows as its name in a test's name and messages.
void PrintTo(const LayoutVariantSpec& spec, std::ostream* out) {
  *out << spec.name;
}
}  // namespace sim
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

std::string DeviceOf(std::uint8_t chip, const char* layout) {
  char name[64];
  std::snprintf(name, sizeof name, "sim:chip=0x%02X,layout=%s", chip, layout);
  return name;
}

std::uint32_t AreaSectors(const sim::LayoutVariantSpec& spec, sim::SystemAreaId id) {
  for (const auto& area : spec.areas) {
    if (area.id == id) return area.sectors;
  }
  return 0;
}

TEST(ListedAreas, TheNextAreaIsTheLowestBlockTheKernelBlockListsAboveACopy) {
  const FlashGeometry g = *LookUpGeometry(0x73);  // unitCount 1: sector 1 fills entries 1-4
  AreaTable t{};
  t[1] = 200;                                       // UIT
  t[2] = 328;                                       // the player's own areas
  t[3] = 0xFFFF;                                    // an unused position: past the flash
  t[4] = 360;                                       //
  t[kFontAreaEntry] = 136;                          // Font
  for (int j = 0; j < 16; ++j) t[21 + j] = 42 + j;  // the fourth area, block by block
  for (int j = 0; j < 40; ++j) t[41 + j] = 2 + j;   // the IMPM area, block by block
  const struct {
    std::int32_t first;
    bool ownImpmList;
    std::int32_t next;
  } cases[] = {
      {2, true, 42},      // the IMPM copy: its own list left out, the fourth area is next
      {2, false, 3},      // anyone else meets the IMPM list's next block
      {136, false, 200},  // Font, then UIT
      {200, false, 328},  // UIT, then the player's own area
      {328, false, 360},  // 0xFFFF names nothing
      {360, false, -1},   // nothing above the highest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(NextListedBlock(t, g, c.first, c.ownImpmList), c.next);
  }
  EXPECT_EQ(HighestListedBlock(t, g), 360);
  // The last area, at 360, is given the reach of the largest one listed: 200-327, 128 blocks.
  EXPECT_EQ(SystemAreaTopBlock(t, g), 360 + 128 - 1);
  t[kFontAreaEntry] = 0;  // block 0 is the boot block: no area
  EXPECT_EQ(NextListedBlock(t, g, 100, false), 200);
}

// The run bounds a primary copy by the next area the player lists, for every layout the
// simulated player can write: a copy that fills its area is written whole, one byte more is
// refused before any of it is written.
TEST(AreaBounds, APrimaryCopyEndsBeforeTheNextAreaThePlayerLists) {
  constexpr std::size_t kMaxFileBytes = kImageBufferBytes - kImageHeaderBytes;
  for (const auto& spec : sim::kLayoutVariants) {
    for (const std::uint8_t chip : {0x73, 0xF1, 0xD3}) {
      const FlashGeometry g = *LookUpGeometry(chip);
      const std::size_t blockBytes = std::size_t{512} << g.blockShift;
      for (const RunImage image : {RunImage::Font, RunImage::Uit}) {
        const bool font = image == RunImage::Font;
        const std::uint32_t areaSectors =
            AreaSectors(spec, font ? sim::SystemAreaId::Font : sim::SystemAreaId::Uit);
        const std::size_t areaBytes = std::max<std::size_t>(blockBytes, areaSectors * 512u);
        for (const bool over : {false, true}) {
          // Past 100 rows or the 5 MiB buffer the plan refuses first: nothing to learn there.
          const std::size_t bytes = areaBytes + (over ? 1 : 0);
          if (bytes > kMaxFileBytes || bytes > kChunkRows * blockBytes) continue;
          const std::string device = DeviceOf(chip, spec.name);
          SCOPED_TRACE(device + (font ? " Font " : " UIT ") + std::to_string(bytes) + " bytes");
          RunFixture f(device, font ? 3000 : bytes, font ? bytes : 3000);
          DownloadSettings settings = f.run.Settings();
          settings.backupFlag = 0;  // a large file does not fit its backup area
          ASSERT_EQ(f.Prepare(settings), PrepareResult::Ready);
          // The run itself bounds the copy: the check before it is left out here.
          const bool returned = f.Run();
          const auto& t = f.job.areaTable;
          const std::int32_t first = font ? t[kFontAreaEntry] : t[g.unitCount];
          const std::int32_t next = NextListedBlock(t, f.job.geometry, first, false);
          ASSERT_GT(next, first);
          if (over) {
            // Refused after the format, before any copy is written: the failure end.
            EXPECT_TRUE(returned);
            EXPECT_EQ(f.messages, std::vector<std::string>{texts::kFileSizeError});
            EXPECT_EQ(f.notifier.events[f.notifier.events.size() - 3], kFailed);
            EXPECT_EQ(f.notifier.events.back(), "enable-start");
            EXPECT_EQ(f.log->Count(VendorOp::WriteSector), 0u);
            EXPECT_TRUE(Untouched(*f.log, static_cast<std::uint32_t>(first),
                                  static_cast<std::uint32_t>(next) + 1, g.blockShift))
                << "the copy was refused after some of it was written";
          } else {
            EXPECT_TRUE(returned);
            EXPECT_TRUE(f.messages.empty());
            EXPECT_EQ(f.notifier.events[f.notifier.events.size() - 3], kCompleted);
            EXPECT_TRUE(f.Holds(first, 0, font ? f.run.fontBody : f.run.uitBody, false));
          }
        }
      }
    }
  }
}

// Before the format the player's present kernel block bounds the copies, so a player is not
// erased for a file its area cannot hold, and a file its area can hold is not refused.
TEST(AreaBounds, TheCheckBeforeTheFormatTakesTheAreasThePlayerListsNow) {
  const struct {
    const char* layout;
    std::size_t uitBytes;
    std::size_t fontBytes;
    bool passes;
    const char* message;
  } cases[] = {
      // The sample UI file is larger than a 128 KiB UIT area.
      {"small-uit", 196'000, 3000, false, texts::kFileSizeError},
      {"small-uit", 100'000, 3000, true, ""},
      // A 1.5 MiB font fits a player's 4 MiB Font area.
      {"large-font", 3000, 1'536 * 1024, true, ""},
      {"standard", 3000, 1'536 * 1024, false, texts::kFileSizeError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + " " + std::to_string(c.uitBytes) + "/" +
                 std::to_string(c.fontBytes));
    RunFixture f(DeviceOf(0x73, c.layout), c.uitBytes, c.fontBytes);
    DownloadSettings settings = f.run.Settings();
    settings.backupFlag = 0;
    ASSERT_EQ(f.Prepare(settings), PrepareResult::Ready);
    const CopyCheck check = CheckSelectedCopies(f.job);
    EXPECT_EQ(check.Passes(), c.passes) << check.message;
    if (!c.passes) {
      EXPECT_EQ(check.message, c.message);
      EXPECT_FALSE(check.refused->backup);
    }
    EXPECT_EQ(f.log->Count(VendorOp::FormatFlash), 0u);
    EXPECT_EQ(f.log->Count(VendorOp::WriteSector) + f.log->Count(VendorOp::EraseBlock), 0u);
    if (c.passes) {
      ASSERT_TRUE(f.Run());
      EXPECT_EQ(f.notifier.events[f.notifier.events.size() - 3], kCompleted);
    }
  }
}

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bad block inside a primary area holds no row: the area's room is the good blocks the copy's
// walk crosses before the next area, not the distance to it. For every layout the simulated
// player offers and each primary area, a bad block is put right after the area's first block
// (its format lays the area out over good blocks around it): a file of the area's good blocks
// is written whole, one a sector longer is refused before the format, the flash file byte for
// byte as it was.
class RoomOnEveryLayout : public testing::TestWithParam<sim::LayoutVariantSpec> {};

TEST_P(RoomOnEveryLayout, IsTheGoodBlocksTheWalkCrosses) {
  constexpr std::size_t kMaxFileBytes = kImageBufferBytes - kImageHeaderBytes;
  const sim::LayoutVariantSpec& spec = GetParam();
  const struct {
    RunImage image;
    sim::SystemAreaId area;
  } copies[] = {{RunImage::Impm, sim::SystemAreaId::Impm},
                {RunImage::Uit, sim::SystemAreaId::Uit},
                {RunImage::Font, sim::SystemAreaId::Font}};
  {
    for (const std::uint8_t chip : {0x73, 0xF1, 0xD3}) {
      const FlashGeometry g = *LookUpGeometry(chip);
      const std::size_t blockBytes = std::size_t{512} << g.blockShift;
      const auto clean = test::OpenPlayer(DeviceOf(chip, spec.name));
      const sim::SystemAreaLayout cleanLayout = *clean->Firmware().LastLayout();
      for (const auto& copy : copies) {
        const std::uint32_t bad = cleanLayout.Blocks(copy.area).front() + 1;
        const std::string device = DeviceOf(chip, spec.name) + ",bad=" + std::to_string(bad);
        const auto probe = test::OpenPlayer(device);
        const std::vector<std::uint32_t> blocks = probe->Firmware().LastLayout()->Blocks(copy.area);
        // The bad block lies between the area's first block and the next area.
        ASSERT_EQ(blocks.front() + 1, bad);
        const std::size_t goodBlocks = blocks.size();
        for (const bool over : {false, true}) {
          const std::size_t bytes = goodBlocks * blockBytes + (over ? 512 : 0);
          if (bytes > kMaxFileBytes || goodBlocks + (over ? 1 : 0) > kChunkRows) continue;
          SCOPED_TRACE(device + " " + ImageName(copy.image) + " " + std::to_string(bytes) +
                       " bytes over " + std::to_string(goodBlocks) + " good blocks");
          // A flash file of the largest chip would cost a gigabyte a save: it is compared on the
          // smaller ones, and the largest is checked for requests that change nothing.
          const bool withFile =
              g.unitCount * kBlocksPerUnit * blockBytes <= (std::size_t{128} << 20);
          test::TempFolder folder;
          const std::string flash = (folder.Path() / "player.flash").string();
          if (withFile) test::OpenPlayer(device + ",file=" + flash)->Close();
          const std::string before = withFile ? FileBytes(flash) : std::string();
          RunFixture f(withFile ? device + ",file=" + flash : device,
                       copy.image == RunImage::Uit ? bytes : 3000,
                       copy.image == RunImage::Font ? bytes : 3000);
          DownloadSettings settings = f.run.Settings();
          settings.backupFlag = 0;  // a large file does not fit its backup area
          const std::vector<std::uint8_t> impmBody = test::TestBody(bytes, 3);
          if (copy.image == RunImage::Impm) {
            settings.impmPath = f.run.folder.Write("code.bin", PackImage(impmBody));
          }
          ASSERT_EQ(f.Prepare(settings), PrepareResult::Ready);
          const CopyCheck check = CheckSelectedCopies(f.job);
          if (over) {
            ASSERT_FALSE(check.Passes());
            EXPECT_EQ(check.message, texts::kFileSizeError);
            EXPECT_EQ(check.refused->Index(), (ImageCopy{copy.image, false}.Index()));
            EXPECT_EQ(f.log->Count(VendorOp::FormatFlash), 0u);
            EXPECT_EQ(f.log->Count(VendorOp::WriteSector) + f.log->Count(VendorOp::EraseBlock), 0u);
            f.job.CloseDevice();
            f.player->Close();
            if (withFile) {
              EXPECT_TRUE(FileBytes(flash) == before) << "the refused start changed the flash file";
            }
          } else {
            ASSERT_TRUE(check.Passes()) << check.message;
            ASSERT_TRUE(f.Run());
            EXPECT_EQ(f.notifier.events[f.notifier.events.size() - 3], kCompleted);
            const std::vector<std::uint8_t>& body = copy.image == RunImage::Impm  ? impmBody
                                                    : copy.image == RunImage::Uit ? f.run.uitBody
                                                                                  : f.run.fontBody;
            EXPECT_TRUE(f.Holds(blocks.front(), 0, body, false));
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AreaBounds, RoomOnEveryLayout, testing::ValuesIn(sim::kLayoutVariants),
                         [](const testing::TestParamInfo<sim::LayoutVariantSpec>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// After the format the copies are counted again, on the player as the format left it, before
// the first write. A player laid out with a 4 MiB Font area takes a Font file of one block and a
// sector more than the standard area; its format lays the standard layout out, with a block gone
// bad inside the Font area. The file passes the check before the format and is refused after it,
// with nothing written.
TEST(AreaBounds, AfterTheFormatRoomIsCountedOnThePlayerAsTheFormatLeftIt) {
  for (const std::uint8_t chip : {0x73, 0xF1}) {
    const FlashGeometry g = *LookUpGeometry(chip);
    const std::size_t blockBytes = std::size_t{512} << g.blockShift;
    test::TempFolder folder;
    const std::string flash = (folder.Path() / "player.flash").string();
    test::OpenPlayer(DeviceOf(chip, "large-font") + ",file=" + flash)->Close();
    const auto standard = test::OpenPlayer(DeviceOf(chip, "standard"));
    const std::vector<std::uint32_t> fontArea =
        standard->Firmware().LastLayout()->Blocks(sim::SystemAreaId::Font);
    const std::string device = DeviceOf(chip, "standard") + ",file=" + flash +
                               ",bad-erase=" + std::to_string(fontArea.front() + 1);
    SCOPED_TRACE(device);
    RunFixture f(device, 3000, fontArea.size() * blockBytes + 512);
    ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
    const CopyCheck check = CheckSelectedCopies(f.job);
    ASSERT_TRUE(check.Passes()) << check.message;
    EXPECT_TRUE(f.Run());
    EXPECT_EQ(f.messages, std::vector<std::string>{texts::kFileSizeError});
    const auto& events = f.notifier.events;
    EXPECT_EQ(events[events.size() - 3], kFailed);
    EXPECT_EQ(events.back(), "enable-start");
    EXPECT_EQ(f.log->Count(VendorOp::FormatFlash), 1u);
    EXPECT_EQ(f.log->Count(VendorOp::WriteSector), 0u);
  }
}

// The backups come down close above the system area when most blocks below 1023 are bad. The
// format lays the system area out up to block 297 on 0x73, its last area (the player's third
// reserved one, 282-297) listed by its first block alone: that area is taken to reach as far as
// the largest area the listing shows (the UIT area's 128 blocks), up to block 409. The Font
// file's own rows decide, before the format: a Font backup that would reach into the player's
// last area, or below it, is refused; one that stays above it is written.
TEST(AreaBounds, TheFontBackupMustStayAboveTheSystemAreaWithTheRowsOfItsFile) {
  const struct {
    std::uint32_t badFrom;  // blocks badFrom-1000 bad
    int fontBlocks;
    bool passes;
    const char* why;
  } cases[] = {
      // The backups come down to block 324 before the Font backup.
      {400, 50, false, "down to block 275, into the system area"},
      {400, 35, false, "down to block 290, inside the player's last listed area"},
      {400, 2, false, "down to block 323, where the last listed area may reach"},
      // The backups come down to block 434 before the Font backup.
      {510, 2, true, "down to block 433, above the last listed area's reach"},
      {510, 30, false, "down to block 405, where the last listed area may reach"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fontBlocks) + " Font blocks, " + c.why);
    sim::SimulatorOptions options;
    options.chipCode = 0x73;
    for (std::uint32_t block = c.badFrom; block <= 1000; ++block) {
      options.factoryBadBlocks.push_back(block);
    }
    RunFixture f(test::OpenPlayer(options), 3000,
                 static_cast<std::size_t>(c.fontBlocks) * 16 * 1024);
    ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
    const CopyCheck check = CheckSelectedCopies(f.job);
    EXPECT_EQ(f.log->Count(VendorOp::FormatFlash), 0u);
    if (!c.passes) {
      ASSERT_FALSE(check.Passes());
      EXPECT_EQ(check.message, texts::kBackupAreaError);
      EXPECT_EQ(check.refused->Index(), (ImageCopy{RunImage::Font, true}.Index()));
      // A run started anyway stops after the format, before any copy.
      EXPECT_TRUE(f.Run());
      EXPECT_EQ(f.messages, std::vector<std::string>{texts::kBackupAreaError});
      const auto& events = f.notifier.events;
      EXPECT_EQ(events[events.size() - 3], kFailed);
      EXPECT_EQ(events.back(), "enable-start");
      EXPECT_TRUE(Untouched(*f.log, 0, 1024, f.job.geometry.blockShift));
      EXPECT_TRUE(f.player->IsClosed());
    } else {
      ASSERT_TRUE(check.Passes()) << check.message;
      ASSERT_TRUE(f.Run());
      EXPECT_EQ(f.notifier.events[f.notifier.events.size() - 3], kCompleted);
      EXPECT_GT(f.job.backupFloor, SystemAreaTopBlock(f.job.areaTable, f.job.geometry));
      EXPECT_EQ(SystemAreaTopBlock(f.job.areaTable, f.job.geometry), 409);
      EXPECT_TRUE(f.Holds(static_cast<std::uint32_t>(f.job.areaTable[kFontBackupEntry]), 0,
                          f.run.fontBody, true));
    }
  }
}

// A copy that fits its area by count, where a block gone bad since the format pushes its walk
// past the next area: the check counts its rows along that walk and refuses it before anything
// is written; and the writing's own walk stops it too, for a copy written without the check (or
// a file that grew since), before it writes there.
TEST(AreaBounds, TheWalkStopsACopyThatBadBlocksPushIntoTheNextArea) {
  test::TempFolder folder;
  const std::string file = (folder.Path() / "player.flash").string();
  test::OpenPlayer("sim:chip=0x73,file=" + file)->Close();
  // The Font area is blocks 58-121 and the UIT area begins at 122; block 70 is now bad.
  const std::string device = "sim:chip=0x73,bad=70,file=" + file;
  const test::RunFiles files(3000, 64 * 16 * 1024);
  DownloadSettings settings = files.Settings();
  settings.formatFlag = 0;
  settings.backupFlag = 0;
  {
    RunFixture f(device);
    ASSERT_EQ(f.Prepare(settings), PrepareResult::Ready);
    const CopyCheck check = CheckSelectedCopies(f.job);
    ASSERT_FALSE(check.Passes());
    EXPECT_EQ(check.message, texts::kFileSizeError);
    EXPECT_EQ(check.refused->image, RunImage::Font);
    EXPECT_TRUE(f.Run());
    EXPECT_EQ(f.messages, std::vector<std::string>{texts::kFileSizeError});
    EXPECT_EQ(f.log->Count(VendorOp::WriteSector) + f.log->Count(VendorOp::EraseBlock), 0u);
  }
  RunFixture f(device);
  ASSERT_EQ(f.Prepare(settings), PrepareResult::Ready);
  ASSERT_EQ(f.job.areaTable[kFontAreaEntry], 58);
  ASSERT_EQ(f.job.areaTable[1], 122);
  ASSERT_EQ(f.job.DownloadImage(122, 0, files.uitPath.c_str(), true, false), 1);
  EXPECT_THROW(f.job.DownloadImage(58, 0, files.fontPath.c_str(), true, false), test::WorkerEnded);
  EXPECT_EQ(f.messages, std::vector<std::string>{texts::kFileSizeError});
  // The UIT copy, written before the Font copy, is the only one that erased block 122.
  std::size_t erased = 0;
  for (const auto& r : f.log->requests) {
    erased += r.op == VendorOp::EraseBlock && (r.argument >> f.job.geometry.blockShift) == 122;
  }
  EXPECT_EQ(erased, 1u);
  EXPECT_TRUE(f.Holds(122, 0, files.uitBody, false)) << "the UIT copy was overwritten";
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

// After a copy's last row the walk looks at one more block, whose answer nothing uses: a spare
// read that fails there decides no placement and fails nothing.
TEST(AreaBounds, AFailedSpareReadAfterACopysLastRowDecidesNothing) {
  RunFixture clean("sim:chip=0x73");
  ASSERT_EQ(clean.Prepare(clean.run.Settings()), PrepareResult::Ready);
  ASSERT_TRUE(clean.Run());
  const auto& t = clean.job.areaTable;
  const struct {
    const char* name;
    std::int32_t first;
    std::size_t bodyBytes;
  } copies[] = {
      {"IMPM", t[kImpmAreaEntry], test::BuiltInBody().size()},
      {"UIT", t[clean.job.geometry.unitCount], clean.run.uitBody.size()},
      {"Font", t[kFontAreaEntry], clean.run.fontBody.size()},
  };
  for (const auto& copy : copies) {
    SCOPED_TRACE(copy.name);
    const std::size_t rows = (copy.bodyBytes + 16 * 1024 - 1) / (16 * 1024);
    const std::uint32_t after = static_cast<std::uint32_t>(copy.first) + rows;
    for (const std::uint32_t sector : {after * 32, after * 32 + 1}) {
      RunFixture f("sim:chip=0x73,spare-error=" + std::to_string(sector));
      ASSERT_EQ(f.Prepare(f.run.Settings()), PrepareResult::Ready);
      ASSERT_TRUE(CheckSelectedCopies(f.job).Passes());
      ASSERT_TRUE(f.Run()) << (f.messages.empty() ? "" : f.messages.front());
      EXPECT_TRUE(f.messages.empty());
      EXPECT_EQ(f.notifier.events[f.notifier.events.size() - 3], kCompleted);
    }
  }
}

}  // namespace
}  // namespace kma
