#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/simulated_player_fixture.h"

namespace kma {
namespace {

using test::JobOnPlayer;
using test::LoggedRequest;

// A job identified on a player whose flash the test then shapes.
struct SearchFixture : JobOnPlayer {
  explicit SearchFixture(const std::string& device) : JobOnPlayer(device) {
    job.formatFlag = 1;
    EXPECT_EQ(job.IdentifyFlash(log), 1);
    log->requests.clear();
  }
  std::uint32_t Spb() const { return static_cast<std::uint32_t>(job.geometry.sectorsPerBlock); }

  // Puts value into spare byte `byte` of one sector, leaving the rest of the block erased.
  void MarkSpare(std::uint32_t sector, int byte, std::uint8_t value) {
    sim::NandFlash& flash = player->Flash();
    const std::uint32_t block = flash.BlockOfSector(sector);
    std::vector<std::uint8_t> raw(flash.RawBlockBytes(), 0xFF);
    raw[(sector - flash.FirstSectorOfBlock(block)) * sim::kRawSectorBytes + 512 + byte] = value;
    flash.StoreRawBlock(block, raw);
  }
};

TEST(GoodBlockSearch, StartingOnAGoodBlockReadsTwoSparesAndKeepsTheCursor) {
  for (bool forward : {true, false}) {
    SearchFixture f("sim:chip=0x73");
    std::uint32_t cursor = 64;
    const int result =
        forward ? f.job.FindGoodBlockForward(cursor) : f.job.FindGoodBlockBackward(cursor);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(cursor, 64u);
    const std::vector<LoggedRequest> expected = {{VendorOp::ReadSpare, 65, 1},
                                                 {VendorOp::ReadSpare, 64, 1}};
    EXPECT_EQ(f.log->requests, expected);
  }
}

TEST(GoodBlockSearch, TheMarkerByteDependsOnThePageKind) {
  struct Case {
    const char* device;
    int markedByte;
    bool bad;
  };
  for (const Case c : {Case{"sim:chip=0x73", 5, true}, Case{"sim:chip=0x73", 0, false},
                       Case{"sim:chip=0xF1", 5, false}, Case{"sim:chip=0xF1", 0, true}}) {
    SCOPED_TRACE(std::string(c.device) + " byte " + std::to_string(c.markedByte));
    SearchFixture f(c.device);
    const std::uint32_t block = 600 * f.Spb();
    f.MarkSpare(block + 1, c.markedByte, 0x00);  // only the second sector carries the mark
    std::uint32_t cursor = block;
    f.job.FindGoodBlockForward(cursor);
    EXPECT_EQ(cursor, c.bad ? block + f.Spb() : block);
  }
}

TEST(GoodBlockSearch, BadBlocksAreSkippedInBothDirections) {
  SearchFixture f("sim:chip=0x73,bad=10+11+20");
  std::uint32_t up = 10 * 32;
  EXPECT_EQ(f.job.FindGoodBlockForward(up), 1);
  EXPECT_EQ(up, 12u * 32);
  std::uint32_t down = 20 * 32;
  EXPECT_EQ(f.job.FindGoodBlockBackward(down), 1);
  EXPECT_EQ(down, 19u * 32);
}

TEST(GoodBlockSearch, ForwardFromTheEndSendsNothing) {
  SearchFixture f("sim:chip=0x73");
  std::uint32_t cursor = 1024 * 32;
  EXPECT_EQ(f.job.FindGoodBlockForward(cursor), 0);
  EXPECT_EQ(cursor, 1024u * 32);
  EXPECT_TRUE(f.log->requests.empty());
}

TEST(GoodBlockSearch, ForwardThroughBadLastBlocksEndsAtTheEndOfTheFlash) {
  SearchFixture f("sim:chip=0x73,bad=1021+1022+1023");
  std::uint32_t cursor = 1021 * 32;
  EXPECT_EQ(f.job.FindGoodBlockForward(cursor), 1);
  EXPECT_EQ(cursor, 1024u * 32);
}

TEST(GoodBlockSearch, BackwardBelowABadBlockZeroEndsOneBlockUnderSectorZero) {
  SearchFixture f("sim:chip=0xF1,bad=0");
  std::uint32_t cursor = 0;
  EXPECT_EQ(f.job.FindGoodBlockBackward(cursor), 0);
  EXPECT_EQ(static_cast<std::int32_t>(cursor), -256);
  std::uint32_t again = cursor;
  f.log->requests.clear();
  EXPECT_EQ(f.job.FindGoodBlockBackward(again), 0);
  EXPECT_TRUE(f.log->requests.empty());
}

TEST(GoodBlockSearch, BackwardFromInsideABlockStopsBelowSectorZero) {
  // A cursor inside a block examines the sector at the cursor and the one after it.
  SearchFixture f("sim:chip=0x73");
  f.MarkSpare(32 + 5, 5, 0x00);
  f.MarkSpare(5, 5, 0x00);
  std::uint32_t cursor = 32 + 5;
  EXPECT_EQ(f.job.FindGoodBlockBackward(cursor), 0);
  EXPECT_LT(static_cast<std::int32_t>(cursor), 0);
  EXPECT_EQ(f.log->requests.size(), 4u);  // blocks 1 and 0, two spares each
}

TEST(GoodBlockSearch, AFailedSpareReadStopsTheSearchOnTheNextBlock) {
  // Identification takes 3 requests (chip 0, chip 1, chip 0 again); every later one fails.
  SearchFixture f("sim:chip=0x73,fail-after=3");
  std::uint32_t cursor = 100 * 32;
  EXPECT_EQ(f.job.FindGoodBlockForward(cursor), 0);
  EXPECT_EQ(cursor, 101u * 32);
  std::uint32_t down = 100 * 32;
  EXPECT_EQ(f.job.FindGoodBlockBackward(down), 0);
  EXPECT_EQ(down, 99u * 32);
}

TEST(GoodBlockSearch, AFailedSpareReadNeverPassesItsBlockAndEndsTheSearch) {
  // Block 100, good or factory-bad, with the read of one or both of its spares failing. A failed
  // read yields no marker: the block is never taken for good, and the search does not go on as
  // if it knew the block was bad. It stops on the next block with 0 and tells the walk.
  for (const char* bad : {"", ",bad=100"}) {
    for (const char* failing : {"3201", "3200", "3200+3201"}) {
      for (const bool forward : {true, false}) {
        SCOPED_TRACE(std::string("spare-error=") + failing + bad +
                     (forward ? " forward" : " backward"));
        SearchFixture f(std::string("sim:chip=0x73,spare-error=") + failing + bad);
        std::uint32_t cursor = 100 * 32;
        const int result =
            forward ? f.job.FindGoodBlockForward(cursor) : f.job.FindGoodBlockBackward(cursor);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(cursor, forward ? 101u * 32 : 99u * 32);
        EXPECT_EQ(f.log->requests.size(), 2u);
        EXPECT_TRUE(f.job.spareReadFailed);
      }
    }
  }
}

TEST(GoodBlockSearch, ReadsThatCompleteLeaveTheFailureMarkClear) {
  SearchFixture f("sim:chip=0x73,bad=100,spare-error=3300");
  std::uint32_t cursor = 100 * 32;
  EXPECT_EQ(f.job.FindGoodBlockForward(cursor), 1);
  EXPECT_EQ(cursor, 101u * 32);
  EXPECT_FALSE(f.job.spareReadFailed);
}

}  // namespace
}  // namespace kma
