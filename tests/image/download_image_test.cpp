#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "downloader/image/built_in_image.h"
#include "downloader/image/image_format.h"
#include "downloader/job/texts.h"
#include "tests/support/recording_notifier.h"
#include "tests/support/simulated_player_fixture.h"
#include "tests/support/temp_folder.h"

namespace kma {
namespace {

using test::LoggedRequest;
using Sector = std::array<std::uint8_t, 512>;

std::vector<std::uint8_t> Body(std::size_t sectors, std::uint8_t seed) {
  std::vector<std::uint8_t> body(sectors * 512);
  for (std::size_t i = 0; i < body.size(); ++i) {
    body[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 512);
  }
  return body;
}

// A job on an identified player, ready to download images, with a folder for image files.
struct DownloadFixture : test::JobOnPlayer {
  explicit DownloadFixture(const std::string& device) : JobOnPlayer(device) {
    job.formatFlag = 1;
    EXPECT_EQ(job.IdentifyFlash(log), 1);
    log->requests.clear();
  }
  std::uint32_t Spb() const { return static_cast<std::uint32_t>(job.geometry.sectorsPerBlock); }

  std::string ImageFile(std::span<const std::uint8_t> body, const std::string& name = "x.img") {
    return folder.Write(name, PackImage(body));
  }
  Sector Read(std::uint32_t sector) const {
    Sector data;
    player->Flash().ReadSector(sector, data);
    return data;
  }
  // Fills a block with a pattern of its own, so that kept sectors can be recognised.
  void Fill(std::uint32_t block, std::uint8_t seed) {
    player->Flash().EraseBlock(block);
    for (std::uint32_t s = 0; s < Spb(); ++s) {
      Sector data;
      data.fill(static_cast<std::uint8_t>(seed + s));
      player->Flash().ProgramSector(block * Spb() + s, data);
    }
  }
  bool Holds(std::uint32_t sector, std::span<const std::uint8_t> body, std::size_t bodySector) {
    const Sector data = Read(sector);
    return std::equal(data.begin(), data.end(), body.begin() + bodySector * 512);
  }
  std::vector<LoggedRequest> Of(VendorOp op) const {
    std::vector<LoggedRequest> out;
    for (const auto& r : log->requests) {
      if (r.op == op) out.push_back(r);
    }
    return out;
  }

  test::TempFolder folder;
  test::RecordingNotifier notifier;
};

TEST(DownloadImage, ARowInsideOneBlockKeepsTheSectorsAroundIt) {
  DownloadFixture f("sim:chip=0x73");
  f.Fill(600, 0x40);
  const auto body = Body(20, 1);
  ASSERT_EQ(f.job.DownloadImage(600, 3, f.ImageFile(body).c_str(), true, false), 1);

  const std::uint32_t base = 600 * 32;
  for (std::uint32_t s = 0; s < 32; ++s) {
    if (s >= 3 && s < 23) {
      EXPECT_TRUE(f.Holds(base + s, body, s - 3)) << s;
    } else {
      Sector kept;
      kept.fill(static_cast<std::uint8_t>(0x40 + s));
      EXPECT_EQ(f.Read(base + s), kept) << "sector " << s << " kept";
    }
  }
  // Tag, the kept sectors read, erase, tag, kept sectors written back, then the image.
  std::vector<LoggedRequest> expected = {{VendorOp::SetBlockTag, 0, 1}};
  for (std::uint32_t s : {0u, 1u, 2u}) expected.push_back({VendorOp::ReadSector, base + s, 1});
  for (std::uint32_t s = 23; s < 32; ++s) expected.push_back({VendorOp::ReadSector, base + s, 1});
  expected.push_back({VendorOp::EraseBlock, base, 1});
  expected.push_back({VendorOp::SetBlockTag, 0, 1});
  for (std::uint32_t s : {0u, 1u, 2u}) expected.push_back({VendorOp::WriteSector, base + s, 1});
  for (std::uint32_t s = 23; s < 32; ++s) expected.push_back({VendorOp::WriteSector, base + s, 1});
  for (std::uint32_t s = 3; s < 23; ++s) expected.push_back({VendorOp::WriteSector, base + s, 1});
  ASSERT_GE(f.log->requests.size(), expected.size());
  EXPECT_EQ(std::vector<LoggedRequest>(f.log->requests.begin(),
                                       f.log->requests.begin() + expected.size()),
            expected);
}

TEST(DownloadImage, ABodyEndingOnTheFirstBlocksEndKeepsOnlyTheHead) {
  DownloadFixture f("sim:chip=0x73");
  f.Fill(600, 0x10);
  const auto body = Body(24, 2);
  ASSERT_EQ(f.job.DownloadImage(600, 8, f.ImageFile(body).c_str(), true, false), 1);
  EXPECT_EQ(f.Of(VendorOp::ReadSector).size(), 8u + 24u);  // head, then the read-back
  Sector kept;
  kept.fill(0x10 + 7);
  EXPECT_EQ(f.Read(600 * 32 + 7), kept);
  EXPECT_TRUE(f.Holds(600 * 32 + 31, body, 23));
}

TEST(DownloadImage, TheBuiltInImageErasesFullBlocksWithoutReadingThem) {
  struct Case {
    const char* device;
    std::uint32_t fullBlocks;
    std::uint32_t keptSectors;
    std::uint32_t rows;
  };
  for (const Case c : {Case{"sim:chip=0x73", 9, 31, 10}, Case{"sim:chip=0xF1", 1, 223, 2}}) {
    SCOPED_TRACE(c.device);
    DownloadFixture f(c.device);
    f.job.notifier = &f.notifier;
    f.job.progressCounter = 0;
    const std::uint32_t area = 300;
    f.Fill(area + c.fullBlocks, 0x77);
    ASSERT_EQ(f.job.DownloadImage(area, 0, "bin", false, false), 1);
    EXPECT_EQ(f.job.chunkTable.rowCount, static_cast<std::int32_t>(c.rows));
    // Only the kept tail of the last block is read; every block is erased once.
    const auto reads = f.Of(VendorOp::ReadSector);
    ASSERT_EQ(reads.size(), c.keptSectors);
    EXPECT_EQ(reads.front().argument, (area + c.fullBlocks) * f.Spb() + f.Spb() - c.keptSectors);
    EXPECT_EQ(f.Of(VendorOp::EraseBlock).size(), c.fullBlocks + 1);
    for (std::uint32_t s = 0; s < 289; ++s) {
      ASSERT_TRUE(f.Holds(area * f.Spb() + s, {BuiltInImage.data() + 512, 289 * 512}, s)) << s;
    }
    Sector kept;
    kept.fill(static_cast<std::uint8_t>(0x77 + f.Spb() - 1));
    EXPECT_EQ(f.Read((area + c.fullBlocks + 1) * f.Spb() - 1), kept);
    EXPECT_EQ(f.job.progressCounter, static_cast<std::int32_t>(4 * c.rows));
  }
}

TEST(DownloadImage, AnEmptyBodyRewritesItsBlockUnchangedAndStillStepsOnce) {
  for (std::int32_t offset : {0, 5}) {
    SCOPED_TRACE(offset);
    DownloadFixture f("sim:chip=0x73");
    f.job.notifier = &f.notifier;
    f.Fill(600, 0x20);
    ASSERT_EQ(f.job.DownloadImage(600, offset, f.ImageFile({}).c_str(), true, false), 1);
    EXPECT_EQ(f.Of(VendorOp::ReadSector).size(), 32u);  // the whole block; nothing to verify
    EXPECT_EQ(f.Of(VendorOp::WriteSector).size(), 32u);
    for (std::uint32_t s = 0; s < 32; ++s) {
      Sector kept;
      kept.fill(static_cast<std::uint8_t>(0x20 + s));
      ASSERT_EQ(f.Read(600 * 32 + s), kept);
    }
    EXPECT_EQ(f.job.progressCounter, 4 + 2);
  }
}

TEST(DownloadImage, BadBlocksAreSkippedUpwardAndDownward) {
  DownloadFixture f("sim:chip=0x73,bad=601+598");
  const auto body = Body(96, 3);  // three full blocks
  const std::string file = f.ImageFile(body);
  ASSERT_EQ(f.job.DownloadImage(600, 0, file.c_str(), true, false), 1);
  for (std::uint32_t s = 0; s < 96; ++s) {
    const std::uint32_t block = s < 32 ? 600 : s < 64 ? 602 : 603;
    ASSERT_TRUE(f.Holds(block * 32 + s % 32, body, s)) << s;
  }
  ASSERT_EQ(f.job.DownloadImage(600, 0, file.c_str(), true, true), 1);
  for (std::uint32_t s = 0; s < 96; ++s) {
    const std::uint32_t block = s < 32 ? 600 : s < 64 ? 599 : 597;
    ASSERT_TRUE(f.Holds(block * 32 + s % 32, body, s)) << s;
  }
}

TEST(DownloadImage, ProgressStepsFourUpTwoDownAndTwoPerVerification) {
  DownloadFixture f("sim:chip=0x73");
  f.job.notifier = &f.notifier;
  f.job.progressCounter = 10;
  ASSERT_EQ(f.job.DownloadImage(100, 0, "bin", true, false), 1);
  EXPECT_EQ(f.job.progressCounter, 10 + 40 + 2);
  ASSERT_EQ(f.job.DownloadImage(900, 0, "bin", true, true), 1);
  EXPECT_EQ(f.job.progressCounter, 10 + 40 + 2 + 20 + 2);
  std::vector<std::string> expected;
  for (int p = 14; p <= 50; p += 4) expected.push_back("progress " + std::to_string(p));
  expected.push_back("status " + std::string(texts::kStatusVerifying));
  expected.push_back("progress 52");
  for (int p = 54; p <= 72; p += 2) expected.push_back("progress " + std::to_string(p));
  expected.push_back("status " + std::string(texts::kStatusVerifying));
  expected.push_back("progress 74");
  EXPECT_EQ(f.notifier.events, expected);
}

TEST(DownloadImage, WithoutVerifyNothingIsReadBack) {
  DownloadFixture f("sim:chip=0x73");
  f.job.notifier = &f.notifier;
  ASSERT_EQ(f.job.DownloadImage(100, 0, "bin", false, false), 1);
  EXPECT_EQ(f.Of(VendorOp::ReadSector).size(), 31u);  // the kept tail only
  EXPECT_EQ(f.job.progressCounter, 40);
  EXPECT_EQ(std::count(f.notifier.events.begin(), f.notifier.events.end(),
                       "status " + std::string(texts::kStatusVerifying)),
            0);
}

// Faults the read-back must catch: each ends the worker after "Read back error".
TEST(DownloadImage, VerificationCatchesWhatDidNotLand) {
  const std::uint32_t sector = 100 * 32 + 40;  // inside the image's second block
  for (const std::string& fault : std::vector<std::string>{
           "bad-program=101", "flip=" + std::to_string(sector),
           "read-error=" + std::to_string(sector),
           "flip=" + std::to_string(100 * 32 + 288)}) {  // the padded last sector
    SCOPED_TRACE(fault);
    DownloadFixture f("sim:chip=0x73," + fault);
    f.job.notifier = &f.notifier;
    EXPECT_THROW(f.job.DownloadImage(100, 0, "bin", true, false), test::WorkerEnded);
    EXPECT_EQ(f.messages, std::vector<std::string>{texts::kReadBackError});
    const std::vector<std::string> tail = {"status " + std::string(texts::kStatusFailed),
                                           "progress 0", "end-worker"};
    ASSERT_GE(f.notifier.events.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(f.notifier.events.end() - 3, f.notifier.events.end()), tail);
  }
}

TEST(DownloadImage, WithoutANotifierAReadBackDifferenceReturnsZero) {
  DownloadFixture f("sim:chip=0x73,flip=3205");
  EXPECT_EQ(f.job.DownloadImage(100, 0, "bin", true, false), 0);
  EXPECT_EQ(f.messages, std::vector<std::string>{texts::kReadBackError});
}

struct LoadFailure {
  const char* name;
  std::vector<std::uint8_t> file;  // empty: no file at all
  const char* message;
  bool endsWorker;
  bool folder = false;  // a folder of that name instead of a file
};

void PrintTo(const LoadFailure& c, std::ostream* os) {
  *os << c.name;
}

class LoadFailureTest : public ::testing::TestWithParam<LoadFailure> {};

TEST_P(LoadFailureTest, ReportsAndTouchesNothingOnTheDevice) {
  const LoadFailure& c = GetParam();
  for (bool withNotifier : {true, false}) {
    SCOPED_TRACE(withNotifier ? "with notifier" : "without notifier");
    DownloadFixture f("sim:chip=0x73");
    if (withNotifier) f.job.notifier = &f.notifier;
    std::string path =
        c.file.empty() ? (f.folder.Path() / "missing.uit").string() : f.folder.Write("f", c.file);
    if (c.folder) {
      path = (f.folder.Path() / "res.uit").string();
      std::filesystem::create_directory(path);
    }
    if (withNotifier && c.endsWorker) {
      EXPECT_THROW(f.job.DownloadImage(100, 0, path.c_str(), true, false), test::WorkerEnded);
      EXPECT_EQ(f.notifier.events,
                (std::vector<std::string>{"status " + std::string(texts::kStatusFailed),
                                          "progress 0", "end-worker"}));
    } else {
      EXPECT_EQ(f.job.DownloadImage(100, 0, path.c_str(), true, false), 0);
      EXPECT_TRUE(f.notifier.events.empty());
    }
    EXPECT_EQ(f.messages, std::vector<std::string>{c.message});
    EXPECT_TRUE(f.log->requests.empty());
  }
}

std::vector<std::uint8_t> WrongChecksum() {
  auto image = PackImage(Body(2, 9));
  image[15] ^= 1;
  return image;
}

INSTANTIATE_TEST_SUITE_P(
    Failures, LoadFailureTest,
    ::testing::Values(
        LoadFailure{"MissingFile", {}, texts::kFileOpenError, true},
        // discovery takes a folder whose name matches like a file
        LoadFailure{"AFolder", {}, texts::kFileOpenError, true, true},
        LoadFailure{"WrongKey", {'K', 'e', 's', 't', 'r', 'e', 'l'}, texts::kFileKeyError, false},
        LoadFailure{"WrongChecksum", WrongChecksum(), texts::kFileCheckSumError, true},
        // more than 100 blocks of 32 sectors
        LoadFailure{"TooManyRows", PackImage(std::vector<std::uint8_t>(3201 * 512, 1)),
                    texts::kFileSizeError, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DownloadImage, ANameLikeBinIsAFile) {
  for (const char* path : {"BIN", "bin.img", "./bin"}) {
    DownloadFixture f("sim:chip=0x73");
    EXPECT_EQ(f.job.DownloadImage(100, 0, path, false, false), 0) << path;
    EXPECT_EQ(f.messages, std::vector<std::string>{texts::kFileOpenError});
  }
}

TEST(DownloadImage, AFileLargerThanTheBufferIsRefusedWhole) {
  DownloadFixture f("sim:chip=0xF1");
  std::vector<std::uint8_t> body(kImageBufferBytes, 0x01);  // the whole file is 512 bytes longer
  EXPECT_EQ(f.job.DownloadImage(10, 0, f.ImageFile(body).c_str(), true, false), 0);
  EXPECT_EQ(f.messages, std::vector<std::string>{texts::kFileSizeError});
  EXPECT_TRUE(f.log->requests.empty());
}

TEST(DownloadImage, AWalkThatLeavesTheFlashStopsBeforeWritingOutsideIt) {
  struct Case {
    std::int32_t areaBlock;
    bool backward;
  };
  for (const Case c : {Case{1020, false}, Case{2, true}}) {
    SCOPED_TRACE(c.backward ? "downward" : "upward");
    DownloadFixture f("sim:chip=0x73,bad=0+1023");
    f.job.notifier = &f.notifier;
    EXPECT_THROW(f.job.DownloadImage(c.areaBlock, 0, "bin", true, c.backward), test::WorkerEnded);
    EXPECT_EQ(f.messages, std::vector<std::string>{texts::kNoGoodBlockError});
    for (const auto& r : f.Of(VendorOp::WriteSector)) {
      ASSERT_LT(r.argument, 1024u * 32);
    }
  }
}

TEST(DownloadImage, ABackupCopyLargerThanItsAreaIsRefusedBeforeWriting) {
  DownloadFixture f("sim:chip=0x73");
  ASSERT_EQ(f.job.LocateBackupAreas(), 1);
  f.log->requests.clear();
  const std::string fits = f.ImageFile(Body(40 * 32, 4), "fits.uit");
  const std::string tooLarge = f.ImageFile(Body(40 * 32 + 1, 5), "large.uit");
  EXPECT_EQ(f.job.DownloadImage(f.job.areaTable[91], 0, tooLarge.c_str(), true, true), 0);
  EXPECT_EQ(f.messages, std::vector<std::string>{texts::kBackupSizeError});
  EXPECT_TRUE(f.log->requests.empty());
  // The same body fits upward, and a body of exactly the area's size fits its backup.
  EXPECT_EQ(f.job.DownloadImage(200, 0, tooLarge.c_str(), true, false), 1);
  EXPECT_EQ(f.job.DownloadImage(f.job.areaTable[91], 0, fits.c_str(), true, true), 1);
  EXPECT_EQ(f.job.DownloadImage(f.job.areaTable[92], 0, tooLarge.c_str(), true, true), 1);
}

}  // namespace
}  // namespace kma
