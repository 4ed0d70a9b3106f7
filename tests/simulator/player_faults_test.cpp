// Every fault the simulated player can be asked to show.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "downloader/device/vendor_commands.h"
#include "simulator/simulated_player.h"
#include "tests/simulator/player_requests.h"

namespace kma::sim {
namespace {

using testing::Filled;
using testing::Sector;
using testing::Spare;

// A failed open is recorded here but the test goes on with a null pointer, so callers must stop
// with ASSERT_NE before using the player.
std::shared_ptr<SimulatedPlayer> Open(const std::string& device) {
  std::string error;
  auto player = OpenSimulatedPlayer(device, error);
  EXPECT_NE(player, nullptr) << device << ": " << error;
  return player;
}

bool AllBytes(const auto& bytes, std::uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == value; });
}

// Sectors are listed with a plus sign between them. Sending returns 1 for a request that completed
// and 0 for one that did not; sector 34 and the spare bytes of sector 33 show that the fault is
// tied to the listed sectors and to one kind of read.
TEST(ReadErrorFault, FailsThoseSectorReadsOnly) {
  auto player = Open("sim:chip=0x73,read-error=33+19200");
  ASSERT_NE(player, nullptr);
  Sector data = Filled(0xAB);
  EXPECT_EQ(testing::ReadSector(*player, 33, data), 0);
  EXPECT_EQ(testing::ReadSector(*player, 19200, data), 0);
  EXPECT_TRUE(AllBytes(data, 0xAB));  // a failed read leaves the buffer alone
  EXPECT_EQ(testing::ReadSector(*player, 34, data), 1);
  Spare spare{};
  EXPECT_EQ(testing::ReadSpare(*player, 33, spare), 1);
}

// The mirror case: the spare read of sector 257 fails while its data can still be read, and the
// neighbour 256 is unaffected.
TEST(SpareErrorFault, FailsThoseSpareReadsOnly) {
  auto player = Open("sim:chip=0xF1,spare-error=257");
  ASSERT_NE(player, nullptr);
  Spare spare;
  spare.fill(0x11);
  EXPECT_EQ(testing::ReadSpare(*player, 257, spare), 0);
  EXPECT_TRUE(AllBytes(spare, 0x11));
  EXPECT_EQ(testing::ReadSpare(*player, 256, spare), 1);
  Sector data{};
  EXPECT_EQ(testing::ReadSector(*player, 257, data), 1);
}

// A player may answer CHECK CONDITION on a request that did its work and moved its data whole:
// such a request completes, the data arrive, and the answer says so.
TEST(CheckConditionAnswers, CompleteWithTheDataAndAnErrorStatus) {
  auto player = Open("sim:chip=0x73,bad=5,check-condition=bad-spare+format");
  ASSERT_NE(player, nullptr);
  Spare spare;
  spare.fill(0x11);
  // Sector 161 is the second of block 5, and it carries the marker just as the first does.
  EXPECT_EQ(testing::ReadSpare(*player, 5 * 32 + 1, spare), 1);
  EXPECT_TRUE(player->LastAnswerWasCheckCondition());
  EXPECT_EQ(spare[5], 0x00) << "the bad block's marker arrives";
  EXPECT_NE(player->LastDiagnostics().find("CHECK CONDITION"), std::string::npos);
  // A good block's spare answers GOOD.
  EXPECT_EQ(testing::ReadSpare(*player, 6 * 32, spare), 1);
  EXPECT_FALSE(player->LastAnswerWasCheckCondition());
  EXPECT_EQ(spare[5], 0xFF);
  // The format does its work and answers CHECK CONDITION.
  EXPECT_EQ(player->Send(MakeVendorRequest(VendorOp::FormatFlash, 0, nullptr)), 1);
  EXPECT_TRUE(player->LastAnswerWasCheckCondition());
  EXPECT_TRUE(player->Firmware().LastLayout().has_value());
  // A request that does not complete is no answer at all.
  auto gone = Open("sim:chip=0x73,check-condition=all,fail-after=0");
  ASSERT_NE(gone, nullptr);
  // The failure takes precedence over check-condition=all: the request gives 0, and no CHECK
  // CONDITION is recorded.
  EXPECT_EQ(testing::ReadSpare(*gone, 0, spare), 0);
  EXPECT_FALSE(gone->LastAnswerWasCheckCondition());
}

// A refused erase or program is the firmware's own error status.
TEST(CheckConditionAnswers, ARefusedEraseOrProgramAnswersCheckCondition) {
  auto player = Open("sim:chip=0x73,bad=600");
  ASSERT_NE(player, nullptr);
  // Both erases return 1, because the request itself completes; only the status tells the refused
  // one from the one that worked.
  EXPECT_EQ(player->Send(MakeVendorRequest(VendorOp::EraseBlock, 600 * 32, nullptr)), 1);
  EXPECT_TRUE(player->LastAnswerWasCheckCondition());
  EXPECT_EQ(player->Send(MakeVendorRequest(VendorOp::EraseBlock, 601 * 32, nullptr)), 1);
  EXPECT_FALSE(player->LastAnswerWasCheckCondition());
}

TEST(FlipFault, InvertsOneBitOfTheDataReturnedButNotOfTheStoredData) {
  auto player = Open("sim:chip=0x73,flip=19200");
  ASSERT_NE(player, nullptr);
  Sector pattern;
  // Multiplying by 7 gives neighbouring bytes different values, wrapping at 256: 0, 7, 14 and so
  // on. Byte 0 is therefore stored as 0 and comes back as 1.
  for (std::size_t i = 0; i < pattern.size(); ++i) pattern[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(testing::WriteSector(*player, 19200, pattern), 1);
  ASSERT_EQ(testing::WriteSector(*player, 19201, pattern), 1);
  Sector read{};
  ASSERT_EQ(testing::ReadSector(*player, 19200, read), 1);
  EXPECT_EQ(read[0], pattern[0] ^ 0x01);
  EXPECT_TRUE(std::equal(read.begin() + 1, read.end(), pattern.begin() + 1));
  ASSERT_EQ(testing::ReadSector(*player, 19201, read), 1);
  EXPECT_EQ(read, pattern);
  // Reading through Flash() goes past the request path where the bit is flipped, so this sees what
  // is really stored.
  ASSERT_TRUE(player->Flash().ReadSector(19200, read));
  EXPECT_EQ(read, pattern);
}

// The write still returns 1; the failure shows in what it leaves behind: a bad mark in the block's
// spare bytes and data still at 0xFF. Writing zeros matters, since a program of 0xFF would look
// the same as none.
TEST(BadProgramFault, TurnsTheBlockIntoAGrownBadBlockAndStoresNothing) {
  auto player = Open("sim:chip=0x73,bad-program=600");
  ASSERT_NE(player, nullptr);
  EXPECT_FALSE(player->Flash().IsBlockBad(600));  // only a program shows the fault
  const std::uint32_t sector = 600 * 32 + 2;
  EXPECT_EQ(testing::WriteSector(*player, sector, Filled(0x00)), 1);
  EXPECT_TRUE(player->Flash().IsBlockBad(600));
  Sector data{};
  ASSERT_EQ(testing::ReadSector(*player, sector, data), 1);
  EXPECT_TRUE(AllBytes(data, 0xFF));
  Spare spare{};
  ASSERT_EQ(testing::ReadSpare(*player, 600 * 32, spare), 1);
  EXPECT_EQ(spare[5], 0x00);
  // A later erase does not bring it back.
  EXPECT_EQ(testing::EraseBlock(*player, 600 * 32), 1);
  EXPECT_TRUE(player->Flash().IsBlockBad(600));
}

TEST(BadEraseFault, TurnsTheBlockIntoAGrownBadBlock) {
  auto player = Open("sim:chip=0xF1,bad-erase=600");
  ASSERT_NE(player, nullptr);
  // The format at start-up already tried to erase it.
  EXPECT_TRUE(player->Flash().IsBlockBad(600));
  Spare spare{};
  // Sector 153601 is the block's second sector, and this chip keeps the marker in spare byte 0
  // rather than byte 5.
  ASSERT_EQ(testing::ReadSpare(*player, 600 * 256 + 1, spare), 1);
  EXPECT_EQ(spare[0], 0x00);
  EXPECT_FALSE(player->Flash().IsBlockBad(601));
}

// grownBadBlock is the block the fault must ruin, kernelBlock the place where the kernel must then
// be found.
struct SystemAreaFaultCase {
  const char* device;
  std::uint32_t grownBadBlock;
  std::uint32_t kernelBlock;
};

void PrintTo(const SystemAreaFaultCase& c, std::ostream* os) {
  *os << c.device;
}

class FaultsInTheSystemArea : public ::testing::TestWithParam<SystemAreaFaultCase> {};

TEST_P(FaultsInTheSystemArea, MoveTheSystemAreaToTheNextGoodBlock) {
  const auto& c = GetParam();
  auto player = Open(c.device);
  ASSERT_NE(player, nullptr);
  // No request has been sent yet: the format done on opening a new player has already run into the
  // fault.
  EXPECT_TRUE(player->Flash().IsBlockBad(c.grownBadBlock));
  const auto decoded = testing::DecodeSystemArea(*player, player->Flash().Geometry());
  EXPECT_EQ(decoded.kernelBlock, c.kernelBlock);
  EXPECT_EQ(decoded.storedChecksum, decoded.computedChecksum);
}

// With a fault in block 1, its usual place, the kernel goes to block 2.
INSTANTIATE_TEST_SUITE_P(
    ProgramAndErase, FaultsInTheSystemArea,
    ::testing::Values(SystemAreaFaultCase{"sim:chip=0x73,bad-program=1", 1, 2},
                      SystemAreaFaultCase{"sim:chip=0x73,bad-erase=1", 1, 2},
                      // The boot block fails: boot moves to 1, the kernel to 2.
                      SystemAreaFaultCase{"sim:chip=0xF1,bad-program=0", 0, 2}));

// The quota counts requests sent after opening, so the format at start-up uses none of it. The
// read and the first write use up both; the next two return 0 yet still raise RequestCount to 4.
TEST(FailAfterFault, CompletesTheFirstNRequestsAndNoneAfter) {
  auto player = Open("sim:chip=0x73,fail-after=2");
  ASSERT_NE(player, nullptr);
  const std::uint32_t sector = 600 * 32;
  Sector data{};
  EXPECT_EQ(testing::ReadSector(*player, 0, data), 1);
  EXPECT_EQ(testing::WriteSector(*player, sector, Filled(0x00)), 1);
  EXPECT_EQ(testing::WriteSector(*player, sector + 1, Filled(0x00)), 0);
  // 0x44 differs from both the stored 0x00 and an erased 0xFF, so any byte copied by the failed
  // read would show.
  data.fill(0x44);
  EXPECT_EQ(testing::ReadSector(*player, sector, data), 0);
  EXPECT_TRUE(AllBytes(data, 0x44));
  EXPECT_EQ(player->RequestCount(), 4u);
  // Only the write that completed reached the flash.
  ASSERT_TRUE(player->Flash().ReadSector(sector, data));
  EXPECT_TRUE(AllBytes(data, 0x00));
  ASSERT_TRUE(player->Flash().ReadSector(sector + 1, data));
  EXPECT_TRUE(AllBytes(data, 0xFF));
}

TEST(FailAfterFault, ZeroFailsEveryRequest) {
  auto player = Open("sim:fail-after=0");
  ASSERT_NE(player, nullptr);
  std::array<std::uint8_t, 2> reply{0, 0};
  // Opening still succeeds; it is the first request that fails, and the reply keeps its zeros.
  EXPECT_EQ(testing::Send(*player, VendorOp::ReadId, 0, reply.data()), 0);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(testing::Send(*player, VendorOp::FormatFlash, 0), 0);
}

TEST(LatencyOption, ZeroIsAcceptedAndRequestsStillComplete) {
  auto player = Open("sim:chip=0x73,latency-us=0");
  ASSERT_NE(player, nullptr);
  Sector data{};
  EXPECT_EQ(testing::ReadSector(*player, 0, data), 1);
}

}  // namespace
}  // namespace kma::sim
