/*
 * Checks the vendor commands from the job's call down to the bytes handed to the platform. The
 * first tests call DownloadJob with a RecordingDevice as its deviceHandle and look at the request
 * that reached the device, or at the result when the device fails or is absent. The later ones
 * skip the job: they build requests with MakeVendorRequest, decode them again, or lay them out
 * with BuildVendorRequest at fixed offsets. The last puts a TracingDevice between job and device
 * and compares the text lines it makes.
 */
#include <gtest/gtest.h>

#include <memory>

#include "downloader/device/request_trace.h"
#include "downloader/device/vendor_commands.h"
#include "downloader/job/download_job.h"
#include "platform/pass_through_request.h"
#include "tests/support/recording_device.h"

namespace kma {
namespace {

using platform::BuildVendorRequest;
using platform::DataDirection;
using platform::kPassThroughLayout32;
using platform::kPassThroughLayout64;
using Cdb = std::array<std::uint8_t, 10>;

struct CommandCase {
  const char* name;
  // Returns 1 for success, so FormatFlash, which gives a bool, has to be mapped to 1 or 0 to fit
  // the same check.
  std::function<int(DownloadJob&, std::uint8_t*)> send;
  Cdb cdb;
  DataDirection direction;
  std::uint32_t length;
  std::uint32_t timeout;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandCase; without it a failure would print the raw bytes of the struct.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}

class VendorCommandTest : public ::testing::TestWithParam<CommandCase> {};

// The recording device answers 1 when no answer is set, hence the expected result. The size check
// is an ASSERT because the lines after it read requests[0].
TEST_P(VendorCommandTest, SendsOneRequestWithTheCommandsBlock) {
  const CommandCase& c = GetParam();
  auto device = std::make_shared<test::RecordingDevice>();
  DownloadJob job;
  job.deviceHandle = device;
  std::uint8_t buffer[kSectorBytes] = {};
  EXPECT_EQ(c.send(job, buffer), 1);
  ASSERT_EQ(device->requests.size(), 1u);
  const auto& request = device->requests[0].request;
  EXPECT_EQ(request.cdb, c.cdb);
  EXPECT_EQ(request.direction, c.direction);
  EXPECT_EQ(request.length, c.length);
  EXPECT_EQ(request.timeoutSeconds, c.timeout);
  // Compares two truths: the buffer is null exactly when the command moves no data, as for
  // EraseBlock with length 0.
  EXPECT_EQ(request.buffer == nullptr, c.length == 0);
}

// Sector and block numbers go big-endian into bytes 2 to 5: 300 is 0x12C, so they hold 00 00 01
// 2C. ReadId puts its chip number in byte 2 alone, and SetBlockTag uses bytes 2 and 3, so 0x12ABCD
// loses its 0x12 and leaves AB CD. FormatFlash is the one row that waits 100 seconds rather than
// 10.
INSTANTIATE_TEST_SUITE_P(
    AllSeven, VendorCommandTest,
    ::testing::Values(
        CommandCase{"ReadIdChip1", [](DownloadJob& j, std::uint8_t* b) { return j.ReadId(1, b); },
                    Cdb{0xC2, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0}, DataDirection::In, 2, 10},
        CommandCase{
            "ReadSector300", [](DownloadJob& j, std::uint8_t* b) { return j.ReadSector(300, b); },
            Cdb{0xC2, 0x01, 0x00, 0x00, 0x01, 0x2C, 0, 0, 0, 0}, DataDirection::In, 512, 10},
        CommandCase{"ReadSpareHighAddress",
                    [](DownloadJob& j, std::uint8_t* b) { return j.ReadSpare(0x12345678, b); },
                    Cdb{0xC2, 0x02, 0x12, 0x34, 0x56, 0x78, 0, 0, 0, 0}, DataDirection::In, 16, 10},
        CommandCase{"WriteSector",
                    [](DownloadJob& j, std::uint8_t* b) { return j.WriteSector(0x0100, b); },
                    Cdb{0xC2, 0x03, 0, 0, 0x01, 0x00, 0, 0, 0, 0}, DataDirection::Out, 512, 10},
        CommandCase{"EraseBlock", [](DownloadJob& j, std::uint8_t*) { return j.EraseBlock(0x20); },
                    Cdb{0xC2, 0x05, 0, 0, 0, 0x20, 0, 0, 0, 0}, DataDirection::None, 0, 10},
        CommandCase{"SetBlockTagZero",
                    [](DownloadJob& j, std::uint8_t*) { return j.SetBlockTag(0); },
                    Cdb{0xC2, 0x06, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 10},
        CommandCase{"SetBlockTagKeepsLow16Bits",
                    [](DownloadJob& j, std::uint8_t*) { return j.SetBlockTag(0x12ABCD); },
                    Cdb{0xC2, 0x06, 0xAB, 0xCD, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 10},
        CommandCase{"FormatFlash",
                    [](DownloadJob& j, std::uint8_t*) { return j.FormatFlash() ? 1 : 0; },
                    Cdb{0xC2, 0x07, 0, 0, 0, 0, 0, 0, 0, 0}, DataDirection::None, 0, 100}),
    [](const auto& info) { return std::string(info.param.name); });

// The device answers 0, which ReadSector passes on as 0 and FormatFlash as false. The 0xA5 fill
// would show a job that cleared or filled the caller's buffer after a failed read.
TEST(VendorCommand, ResultFollowsThePlatformCallAndLeavesTheBufferAlone) {
  auto device = std::make_shared<test::RecordingDevice>();
  device->answer = [](const platform::ScsiRequest&) { return 0; };
  DownloadJob job;
  job.deviceHandle = device;
  std::uint8_t buffer[kSectorBytes];
  std::memset(buffer, 0xA5, sizeof buffer);
  EXPECT_EQ(job.ReadSector(7, buffer), 0);
  EXPECT_FALSE(job.FormatFlash());
  for (std::uint8_t byte : buffer) ASSERT_EQ(byte, 0xA5);
}

// An empty deviceHandle has to end as an ordinary failure, result 0, and not as a null
// dereference.
TEST(VendorCommand, WithoutADeviceNothingCompletes) {
  DownloadJob job;
  std::uint8_t buffer[kSectorBytes] = {};
  EXPECT_EQ(job.ReadSector(0, buffer), 0);
}

class CountingNotifier : public ProgressNotifier {
 public:
  void EnableStart() override {}
  void SetStatusText(const std::string&) override {}
  void SetProgress(std::int32_t position) override { positions.push_back(position); }
  // A noreturn override may not return, so it throws; a call to it would fail the test with an
  // exception.
  [[noreturn]] void EndWorker() override { throw 0; }
  std::vector<std::int32_t> positions;
  std::size_t requestsAtFirstReport = 0;
};

TEST(VendorCommand, FormatReportsProgressOneBeforeItsRequest) {
  auto device = std::make_shared<test::RecordingDevice>();
  DownloadJob job;
  job.deviceHandle = device;
  CountingNotifier notifier;
  job.notifier = &notifier;
  // The answer overwrites this with the number of reports made when the request arrives. Left at
  // 99 it would mean no request came; 0 would mean the request went out before the report.
  std::size_t requestsBeforeReport = 99;
  device->answer = [&](const platform::ScsiRequest&) {
    requestsBeforeReport = notifier.positions.size();
    return 1;
  };
  EXPECT_TRUE(job.FormatFlash());
  EXPECT_EQ(notifier.positions, std::vector<std::int32_t>{1});
  EXPECT_EQ(requestsBeforeReport, 1u);  // the report came first
}

// Sends the argument 0x12C through every entry of kVendorCommands. A command without an argument
// decodes to 0, and one with a chip byte keeps just the low byte, 0x2C; the others give back the
// whole value.
TEST(VendorCommand, DecodingReadsBackWhatWasBuilt) {
  for (const auto& info : kVendorCommands) {
    const auto request = MakeVendorRequest(info.op, 0x00012C, nullptr);
    ASSERT_EQ(DecodeVendorOp(request.cdb), info.op);
    const std::uint32_t expected = info.argument == ArgumentLayout::None ? 0 : 0x12C;
    const std::uint32_t expectedChip = info.argument == ArgumentLayout::ChipByte ? 0x2C : expected;
    EXPECT_EQ(DecodeVendorArgument(request.cdb), expectedChip) << info.name;
  }
  EXPECT_FALSE(DecodeVendorOp(Cdb{0xC2, 0x04}));  // sub-command 4 is never sent
  // The second byte is ReadSector's sub-command, but the first is not 0xC2, so the block is not
  // one of ours.
  EXPECT_FALSE(DecodeVendorOp(Cdb{0x28, 0x01}));
}

// The block holds the address given as the last argument, not that of the local buffer, which
// makes the bytes the same on every run. Comparing all 80 bytes also catches a stray value in a
// field that should be zero.
TEST(VendorRequestBlock, ReadSector300MatchesThe32BitLayoutByteForByte) {
  const auto request = MakeVendorRequest(VendorOp::ReadSector, 300, nullptr);
  auto withBuffer = request;
  std::uint8_t buffer[kSectorBytes];
  withBuffer.buffer = buffer;
  const auto block = BuildVendorRequest(withBuffer, kPassThroughLayout32, 0x0012F6A0);

  std::vector<std::uint8_t> expected(80, 0);
  expected[0] = 44;     // Length
  expected[4] = 1;      // TargetId
  expected[6] = 10;     // CdbLength
  expected[8] = 1;      // DataIn
  expected[13] = 0x02;  // DataTransferLength 512
  expected[16] = 10;    // TimeOutValue
  expected[20] = 0xA0;  // DataBuffer 0x0012F6A0, little-endian
  expected[21] = 0xF6;
  expected[22] = 0x12;
  expected[24] = 48;  // SenseInfoOffset
  const std::uint8_t cdb[] = {0xC2, 0x01, 0x00, 0x00, 0x01, 0x2C};
  std::copy(std::begin(cdb), std::end(cdb), expected.begin() + 28);
  EXPECT_EQ(block, expected);
}

// A buffer and the address 0x1000 are offered to each command, yet only WriteSector may carry the
// address. Little-endian, 0x1000 puts 0x10 in byte 21, so that byte tells whether the address was
// written. SetBlockTag has the sense offset 48 although it moves no data; EraseBlock and
// FormatFlash have 0.
TEST(VendorRequestBlock, CommandsWithoutDataHaveNoBufferAndOnlyTagCarriesASenseOffset) {
  struct Case {
    VendorOp op;
    std::uint8_t senseOffset;
    std::uint8_t timeout;
  };
  for (const Case c : {Case{VendorOp::EraseBlock, 0, 10}, Case{VendorOp::SetBlockTag, 48, 10},
                       Case{VendorOp::FormatFlash, 0, 100}, Case{VendorOp::WriteSector, 48, 10}}) {
    std::uint8_t buffer[kSectorBytes];
    const auto block =
        BuildVendorRequest(MakeVendorRequest(c.op, 0, buffer), kPassThroughLayout32, 0x1000);
    SCOPED_TRACE(CommandInfo(c.op).name);
    EXPECT_EQ(block.size(), 80u);
    EXPECT_EQ(block[8], 0);  // DataIn: out, or no data at all
    EXPECT_EQ(block[16], c.timeout);
    EXPECT_EQ(block[24], c.senseOffset);
    const bool hasData = c.op == VendorOp::WriteSector;
    EXPECT_EQ(block[21], hasData ? 0x10 : 0x00);
  }
}

// The address takes eight bytes and starts at 24, a multiple of eight, which moves the later
// fields: the sense offset to 32 and the command block to 36, so the chip number is at 38. The
// sense offset is the length plus four, 56 + 4 = 60, as 44 + 4 = 48 in the 32-bit layout.
TEST(VendorRequestBlock, The64BitLayoutCarriesTheSameValues) {
  std::uint8_t buffer[2];
  const auto block = BuildVendorRequest(MakeVendorRequest(VendorOp::ReadId, 1, buffer),
                                        kPassThroughLayout64, 0x0000123456789ABCull);
  ASSERT_EQ(block.size(), 96u);
  EXPECT_EQ(block[0], 56);
  EXPECT_EQ(block[4], 1);
  EXPECT_EQ(block[6], 10);
  EXPECT_EQ(block[8], 1);
  EXPECT_EQ(block[12], 2);
  EXPECT_EQ(block[16], 10);
  const std::uint8_t address[] = {0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(address), std::end(address), block.begin() + 24));
  EXPECT_EQ(block[32], 60);
  EXPECT_EQ(block[36], 0xC2);
  EXPECT_EQ(block[38], 0x01);
}

// A line holds the ten command bytes, direction, length, time-out and result. The device starts to
// fail between the two calls, so the second line ends in 0 and shows that failed requests are
// traced and counted too. Close must reach the inner device.
TEST(RequestTrace, FormatsOneLinePerRequestAndCounts) {
  auto inner = std::make_shared<test::RecordingDevice>();
  std::vector<std::string> lines;
  auto tracing = std::make_shared<TracingDevice>(
      inner, [&](const std::string& line) { lines.push_back(line); });
  DownloadJob job;
  job.deviceHandle = tracing;
  std::uint8_t buffer[kSectorBytes] = {};
  job.ReadSector(300, buffer);
  inner->answer = [](const platform::ScsiRequest&) { return 0; };
  job.FormatFlash();
  EXPECT_EQ(lines, (std::vector<std::string>{"C2 01 00 00 01 2C 00 00 00 00 in 512 10 1",
                                             "C2 07 00 00 00 00 00 00 00 00 none 0 100 0"}));
  EXPECT_EQ(tracing->RequestCount(), 2u);
  tracing->Close();
  EXPECT_TRUE(inner->closed);
}

}  // namespace
}  // namespace kma
