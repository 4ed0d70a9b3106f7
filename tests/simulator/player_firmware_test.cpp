// The seven vendor commands as the simulated player's firmware answers them.

#include "simulator/player_firmware.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "simulator/simulated_player.h"
#include "tests/simulator/player_requests.h"

namespace kma::sim {
namespace {

using testing::Filled;
using testing::Sector;
using testing::Spare;

// A block far from the system area, for data of the tests' own.
constexpr std::uint32_t kFreeBlock = 600;

// EXPECT_NE does not end the test, so a null pointer can come back; each caller checks it with
// ASSERT_NE before use.
std::shared_ptr<SimulatedPlayer> Open(const std::string& device) {
  std::string error;
  auto player = OpenSimulatedPlayer(device, error);
  EXPECT_NE(player, nullptr) << device << ": " << error;
  return player;
}

bool AllBytes(const auto& bytes, std::uint8_t value) {
  return std::all_of(bytes.begin(), bytes.end(), [&](std::uint8_t b) { return b == value; });
}

// chip is the number sent with ReadId, 0 for the first chip, and expectedCode the first reply
// byte. A number with no chip behind it must answer kNoChipCode.
struct ReadIdCase {
  const char* device;
  std::uint8_t chip;
  std::uint8_t expectedCode;
};

void PrintTo(const ReadIdCase& c, std::ostream* os) {
  *os << c.device << " chip " << int{c.chip};
}

class ReadIdAnswers : public ::testing::TestWithParam<ReadIdCase> {};

// The reply is two bytes, chip code then maker code. The maker code is expected even where no chip
// answers, so a caller must look at the first byte to tell whether a chip is there.
TEST_P(ReadIdAnswers, TheAddressedChipsCodeAndTheMaker) {
  const ReadIdCase& c = GetParam();
  auto player = Open(c.device);
  ASSERT_NE(player, nullptr);
  std::array<std::uint8_t, 2> reply{0, 0};
  ASSERT_EQ(testing::Send(*player, VendorOp::ReadId, c.chip, reply.data()), 1);
  EXPECT_EQ(reply[0], c.expectedCode);
  EXPECT_EQ(reply[1], kMakerCode);
}

INSTANTIATE_TEST_SUITE_P(Chips, ReadIdAnswers,
                         ::testing::Values(ReadIdCase{"sim:chip=0x73", 0, 0x73},
                                           ReadIdCase{"sim:chip=0x73", 1, kNoChipCode},
                                           ReadIdCase{"sim:chip=0xDA,chips=2", 1, 0xDA},
                                           ReadIdCase{"sim:chip=0x76,chip1=0x75", 0, 0x76},
                                           ReadIdCase{"sim:chip=0x76,chip1=0x75", 1, 0x75},
                                           ReadIdCase{"sim:chip=0xF1,chips=2", 2, kNoChipCode},
                                           // An unknown chip answers its own code.
                                           ReadIdCase{"sim:chip=0x42", 0, 0x42}));

// A code outside the table still gives a working player: it falls back to the first row, 1024
// blocks of 32 sectors.
TEST(PlayerFirmware, UnknownChipGetsTheSmallestGeometry) {
  auto player = Open("sim:chip=0x42");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->Flash().SectorCount(), 32768u);
  EXPECT_EQ(player->Flash().Geometry(), GeometryTable[0].geometry);
}

TEST(PlayerFirmware, ReadsCopyNoMoreThanTheRequestAsks) {
  auto player = Open("sim:chip=0x73");
  ASSERT_NE(player, nullptr);
  // ReadSpare into a sector-sized buffer writes 16 bytes only.
  Sector buffer = Filled(0xAB);
  ASSERT_EQ(testing::Send(*player, VendorOp::ReadSpare, 0, buffer.data()), 1);
  EXPECT_TRUE(std::all_of(buffer.begin(), buffer.begin() + 16, [](auto b) { return b == 0xFF; }));
  EXPECT_TRUE(std::all_of(buffer.begin() + 16, buffer.end(), [](auto b) { return b == 0xAB; }));
  // A ReadId that asks for one byte gets one.
  std::array<std::uint8_t, 2> reply{0, 0x5A};
  auto request = MakeVendorRequest(VendorOp::ReadId, 0, reply.data());
  // The request is shortened after it is built, so reply[1] is valid memory that the firmware must
  // leave alone; 0x5A would be lost if it copied its full two-byte answer.
  request.length = 1;
  ASSERT_EQ(player->Send(request), 1);
  EXPECT_EQ(reply[0], 0x73);
  EXPECT_EQ(reply[1], 0x5A);
}

// Each request is built correctly and then has one field spoiled: a write marked as In, a write of
// 100 bytes instead of a sector, a read marked as Out. They return 0 instead of completing with an
// error status.
TEST(PlayerFirmware, DataPhaseTheWrongWayDoesNotComplete) {
  auto player = Open("sim:chip=0x73");
  ASSERT_NE(player, nullptr);
  const std::uint32_t sector = kFreeBlock * 32;
  // All zeros would clear every bit of the sector, so a refused write that still programmed
  // something would show in the last read.
  Sector data = Filled(0x00);
  auto write = MakeVendorRequest(VendorOp::WriteSector, sector, data.data());
  write.direction = platform::DataDirection::In;
  EXPECT_EQ(player->Send(write), 0);
  auto shortWrite = MakeVendorRequest(VendorOp::WriteSector, sector, data.data());
  shortWrite.length = 100;
  EXPECT_EQ(player->Send(shortWrite), 0);
  Sector read = Filled(0x77);
  auto readOut = MakeVendorRequest(VendorOp::ReadSector, sector, read.data());
  readOut.direction = platform::DataDirection::Out;
  EXPECT_EQ(player->Send(readOut), 0);
  EXPECT_TRUE(AllBytes(read, 0x77));
  // Nothing was programmed by the refused writes.
  ASSERT_EQ(testing::ReadSector(*player, sector, read), 1);
  EXPECT_TRUE(AllBytes(read, 0xFF));
}

TEST(PlayerFirmware, AddressesPastTheEndFailAndLeaveTheBufferAlone) {
  auto player = Open("sim:chip=0xF1");
  ASSERT_NE(player, nullptr);
  const std::uint32_t end = player->Flash().SectorCount();
  Sector data = Filled(0x33);
  Spare spare;
  spare.fill(0x33);
  EXPECT_EQ(testing::ReadSector(*player, end, data), 0);
  EXPECT_EQ(testing::ReadSpare(*player, end + 5, spare), 0);
  EXPECT_EQ(testing::WriteSector(*player, end, Filled(0)), 0);
  EXPECT_EQ(testing::EraseBlock(*player, end), 0);
  EXPECT_EQ(testing::ReadSector(*player, 0xFFFFFFFFu, data), 0);
  // This must come before the last read, which succeeds and overwrites data.
  EXPECT_TRUE(AllBytes(data, 0x33));
  EXPECT_TRUE(AllBytes(spare, 0x33));
  EXPECT_EQ(testing::ReadSector(*player, end - 1, data), 1);
}

TEST(PlayerFirmware, WritingTwiceWithoutEraseAndsTheData) {
  auto player = Open("sim:chip=0x73");
  ASSERT_NE(player, nullptr);
  const std::uint32_t sector = kFreeBlock * 32 + 4;
  ASSERT_EQ(testing::WriteSector(*player, sector, Filled(0xCC)), 1);
  ASSERT_EQ(testing::WriteSector(*player, sector, Filled(0xAA)), 1);
  Sector data{};
  ASSERT_EQ(testing::ReadSector(*player, sector, data), 1);
  // 0xCC & 0xAA = 0x88: the second write can only clear bits the first left set, so new data needs
  // an erase first.
  EXPECT_TRUE(AllBytes(data, 0x88));
}

TEST(PlayerFirmware, EraseIgnoresTheLowSectorBits) {
  auto player = Open("sim:chip=0xF1");
  ASSERT_NE(player, nullptr);
  const std::uint32_t first = kFreeBlock * 256;
  ASSERT_EQ(testing::WriteSector(*player, first, Filled(0x01)), 1);
  ASSERT_EQ(testing::WriteSector(*player, first + 255, Filled(0x02)), 1);
  ASSERT_EQ(testing::WriteSector(*player, first + 256, Filled(0x03)), 1);
  // Any sector in the block selects it: 153600 + 77 = 153677, and 153677 / 256 gives block 600.
  // Sectors 153600 to 153855 are erased, while 153856 is the first of block 601 and keeps its
  // 0x03.
  ASSERT_EQ(testing::EraseBlock(*player, first + 77), 1);
  Sector data{};
  ASSERT_EQ(testing::ReadSector(*player, first, data), 1);
  EXPECT_TRUE(AllBytes(data, 0xFF));
  ASSERT_EQ(testing::ReadSector(*player, first + 255, data), 1);
  EXPECT_TRUE(AllBytes(data, 0xFF));
  ASSERT_EQ(testing::ReadSector(*player, first + 256, data), 1);
  EXPECT_TRUE(AllBytes(data, 0x03));
}

TEST(PlayerFirmware, BadBlocksAreNeitherErasedNorProgrammed) {
  auto player = Open("sim:chip=0x73,bad=600");
  ASSERT_NE(player, nullptr);
  const std::uint32_t first = 600 * 32;
  EXPECT_EQ(testing::WriteSector(*player, first + 3, Filled(0x00)), 1);  // error status only
  // The erase also returns 1 although the block is refused, so the surviving mark is what proves
  // the refusal.
  EXPECT_EQ(testing::EraseBlock(*player, first), 1);
  EXPECT_TRUE(player->Flash().IsBlockBad(600));
  Sector data{};
  ASSERT_EQ(testing::ReadSector(*player, first + 3, data), 1);
  EXPECT_TRUE(AllBytes(data, 0xFF));
  Spare spare{};
  ASSERT_EQ(testing::ReadSpare(*player, first + 1, spare), 1);
  EXPECT_EQ(spare[5], 0x00);
}

TEST(PlayerFirmware, SetBlockTagKeepsTheLow16Bits) {
  auto player = Open("sim");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->LastTag(), 0);
  // 0x12345 & 0xFFFF = 0x2345; the higher bits are dropped and the request still completes.
  ASSERT_EQ(testing::Send(*player, VendorOp::SetBlockTag, 0x12345), 1);
  EXPECT_EQ(player->LastTag(), 0x2345);
  ASSERT_EQ(testing::Send(*player, VendorOp::SetBlockTag, 0), 1);
  EXPECT_EQ(player->LastTag(), 0);
}

TEST(PlayerFirmware, FormatErasesGoodBlocksAndKeepsBadMarks) {
  auto player = Open("sim:chip=0x73,bad=700");
  ASSERT_NE(player, nullptr);
  const std::uint32_t sector = kFreeBlock * 32;
  ASSERT_EQ(testing::WriteSector(*player, sector, Filled(0x10)), 1);
  // Set on the flash directly, while the mark on block 700 came from the device string. The format
  // must keep both.
  player->Flash().MarkBlockBad(701);  // grown bad since the last format
  ASSERT_EQ(testing::Send(*player, VendorOp::FormatFlash, 0), 1);
  Sector data{};
  ASSERT_EQ(testing::ReadSector(*player, sector, data), 1);
  EXPECT_TRUE(AllBytes(data, 0xFF));
  EXPECT_TRUE(player->Flash().IsBlockBad(700));
  EXPECT_TRUE(player->Flash().IsBlockBad(701));
  // Bad blocks 700 and 701 are far from the start, so the kernel keeps its usual place in block 1.
  // Matching checksums show that the system area can be read back whole after the format.
  const auto decoded = testing::DecodeSystemArea(*player, player->Flash().Geometry());
  EXPECT_EQ(decoded.kernelBlock, 1u);
  EXPECT_EQ(decoded.storedChecksum, decoded.computedChecksum);
  // Only the boot and kernel blocks and the two bad blocks hold storage.
  EXPECT_EQ(player->Flash().AllocatedBlockCount(), 4u);
}

TEST(PlayerFirmware, UnknownSubCommandCompletesWithoutEffect) {
  auto player = Open("sim");
  ASSERT_NE(player, nullptr);
  platform::ScsiRequest request;
  // Built by hand, because MakeVendorRequest takes a VendorOp and 0x04 is not one the firmware
  // knows. The request still returns 1, so only the diagnostics tell that nothing was done.
  request.cdb = {kVendorOperationCode, 0x04, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(player->Send(request), 1);
  EXPECT_NE(player->LastDiagnostics().find("not a vendor command"), std::string::npos);
}

TEST(SimulatedPlayer, CountsRequestsAndRefusesThemAfterClose) {
  auto player = Open("sim");
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->RequestCount(), 0u);
  Sector data{};
  ASSERT_EQ(testing::ReadSector(*player, 0, data), 1);
  // The sector is past the end, so the request fails, but it is counted all the same.
  ASSERT_EQ(testing::ReadSector(*player, 99999999, data), 0);
  EXPECT_EQ(player->RequestCount(), 2u);
  player->Close();
  EXPECT_TRUE(player->IsClosed());
  // After Close a request returns 0 and is not counted, which is why RequestCount is still 2 at
  // the end.
  EXPECT_EQ(testing::ReadSector(*player, 0, data), 0);
  player->Close();  // a second close does nothing
  EXPECT_EQ(player->RequestCount(), 2u);
}

}  // namespace
}  // namespace kma::sim
