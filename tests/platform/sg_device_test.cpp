// The SG_IO back end as it ships, with its system calls answered by the fake kernel.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <vector>

#include "downloader/device/vendor_commands.h"
#include "platform/linux/drive_names.h"
#include "platform/linux/sg_device.h"
#include "platform/linux/sg_request.h"
#include "platform/native_device.h"
#include "tests/platform/fake_kernel.h"
#include "tests/support/device_names.h"

namespace kma {
namespace {

using platform::DataDirection;
using platform::ScsiRequest;
using ::testing::HasSubstr;

// No such node has to exist: the fake kernel recognises this path and opens its backing file
// instead. The same text is expected in the error messages below.
constexpr const char* kDisk = "/dev/fake-sdb";

// The fake is one object for the whole process, so each test starts with a fresh script and
// switches the fake off at the end; otherwise answers and counters would carry over into the next
// test.
class SgDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { test::ResetFake(kDisk); }
  void TearDown() override { test::DisableFake(); }

  // Can return an empty handle, since EXPECT doesn't stop the test; callers assert on the handle
  // before using it.
  platform::DeviceHandle Open() {
    std::string error;
    platform::DeviceHandle device = platform::OpenNativeDevice(test::Named(kDisk), error);
    EXPECT_TRUE(device) << error;
    return device;
  }

  // A reference to the shared script, not a copy: what a test sets here is what the wrapped calls
  // read, and what they record can be read back here.
  test::FakeKernel& fake_ = test::Fake();
};

// ---- What reaches the device --------------------------------------------------------------

struct HeaderCase {
  // Also becomes part of the test's name, so it has to be unique in its table and made of letters,
  // digits and underscores.
  const char* name;
  VendorOp op;
  std::uint32_t argument;
  // One of the SG_DXFER_ constants, as the kernel's header spells the direction.
  int direction;
  // Bytes of the data phase; 0 for a command that moves no data.
  unsigned length;
  unsigned timeoutMs;
};

// GoogleTest finds this by the argument's type and prints the name; without it a failure would
// show the raw bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.name;
}

class SgHeaderTest : public SgDeviceTest, public ::testing::WithParamInterface<HeaderCase> {};

// Sends one vendor command and checks the sg header field by field, as it stood when the ioctl was
// called. The expected direction, length and timeout come from the table, while the command bytes
// are compared with those of the request.
TEST_P(SgHeaderTest, EveryFieldOfTheHeaderIsSetForTheCommand) {
  const HeaderCase& c = GetParam();
  auto device = Open();
  ASSERT_TRUE(device);
  std::uint8_t buffer[kSectorBytes];
  // 7 is odd, so any 256 bytes in a row are all different and a shifted or shortened write would
  // show. For example, byte 37 is 259, cut to 3.
  for (std::size_t i = 0; i < sizeof buffer; ++i) buffer[i] = static_cast<std::uint8_t>(i * 7);
  const ScsiRequest request = MakeVendorRequest(c.op, c.argument, buffer);
  // Reads need data to bring back. The other commands leave the script empty, which the fake
  // answers as success.
  if (request.direction == DataDirection::In) {
    fake_.answers.push_back({.data = std::vector<std::uint8_t>(request.length, 0x5A)});
  }

  EXPECT_EQ(device->Send(request), 1) << device->LastDiagnostics();

  ASSERT_EQ(fake_.seen.size(), 1u);
  const test::SeenRequest& seen = fake_.seen[0];
  const sg_io_hdr& h = seen.header;
  EXPECT_EQ(h.interface_id, 'S');
  EXPECT_EQ(h.dxfer_direction, c.direction);
  EXPECT_EQ(h.cmd_len, 10);
  // Compared with the copy the fake took during the call, because the memory the header points at
  // need not outlive Send.
  EXPECT_EQ(seen.cdb, std::vector<std::uint8_t>(request.cdb.begin(), request.cdb.end()));
  EXPECT_EQ(h.dxfer_len, c.length);
  // A write goes from the caller's buffer; a read lands in the device's own first and reaches
  // the caller's once it completed.
  if (c.direction == SG_DXFER_TO_DEV) {
    EXPECT_EQ(h.dxferp, static_cast<void*>(buffer));
  } else if (c.direction == SG_DXFER_FROM_DEV) {
    EXPECT_NE(h.dxferp, nullptr);
    EXPECT_NE(h.dxferp, static_cast<void*>(buffer));
  } else {
    EXPECT_EQ(h.dxferp, nullptr);
  }
  // In milliseconds: 10000 for the ordinary commands in the table, 100000 for the format, which is
  // given ten times as long.
  EXPECT_EQ(h.timeout, c.timeoutMs);
  EXPECT_NE(h.sbp, nullptr);
  EXPECT_EQ(h.mx_sb_len, platform::sg::kSenseBytes);
  EXPECT_EQ(h.iovec_count, 0);
  EXPECT_EQ(h.flags, 0u);
  EXPECT_EQ(h.pack_id, 0);
  EXPECT_EQ(h.usr_ptr, nullptr);
  if (c.direction == SG_DXFER_TO_DEV) {
    EXPECT_EQ(seen.outData, std::vector<std::uint8_t>(buffer, buffer + kSectorBytes));
  }
  if (c.direction == SG_DXFER_FROM_DEV) {
    // First and last byte together show that the whole length was copied. For ReadIdChip1, with a
    // length of 2, these are buffer[0] and buffer[1].
    EXPECT_EQ(buffer[0], 0x5A);
    EXPECT_EQ(buffer[c.length - 1], 0x5A);
  }
}

// Covers reads of three sizes, a write, and commands without data.
INSTANTIATE_TEST_SUITE_P(
    VendorCommands, SgHeaderTest,
    ::testing::Values(
        HeaderCase{"ReadIdChip1", VendorOp::ReadId, 1, SG_DXFER_FROM_DEV, 2, 10000},
        HeaderCase{"ReadSector300", VendorOp::ReadSector, 300, SG_DXFER_FROM_DEV, 512, 10000},
        HeaderCase{"ReadSpare", VendorOp::ReadSpare, 0x12345678, SG_DXFER_FROM_DEV, 16, 10000},
        HeaderCase{"WriteSector", VendorOp::WriteSector, 0x100, SG_DXFER_TO_DEV, 512, 10000},
        HeaderCase{"EraseBlock", VendorOp::EraseBlock, 0x40, SG_DXFER_NONE, 0, 10000},
        HeaderCase{"SetBlockTag", VendorOp::SetBlockTag, 0, SG_DXFER_NONE, 0, 10000},
        HeaderCase{"FormatFlash", VendorOp::FormatFlash, 0, SG_DXFER_NONE, 0, 100000}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- What comes back ----------------------------------------------------------------------

// Fixed-format sense: ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE (0x20/0x00).
const std::vector<std::uint8_t> kIllegalRequest = {0x70, 0, 0x05, 0,    0,    0, 0, 0x0A, 0,
                                                   0,    0, 0,    0x20, 0x00, 0, 0, 0,    0};
// Descriptor-format sense: MEDIUM ERROR, UNRECOVERED READ ERROR (0x11/0x00).
const std::vector<std::uint8_t> kMediumError = {0x72, 0x03, 0x11, 0x00, 0, 0, 0, 0};

struct OutcomeCase {
  const char* name;
  VendorOp op;
  test::SgAnswer answer;
  // What Send returns: 1 when the request completed, 0 when it didn't.
  int result;
  std::vector<std::string> diagnostics;  // parts the diagnostics line must hold
};

void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

class SgOutcomeTest : public SgDeviceTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Plays one scripted answer and checks both the result and the diagnostics. Parts are looked for
// separately, so their order and any further text in the line aren't fixed here.
TEST_P(SgOutcomeTest, ResultAndDiagnosticsFollowWhatTheKernelSaid) {
  const OutcomeCase& c = GetParam();
  auto device = Open();
  ASSERT_TRUE(device);
  fake_.answers.push_back(c.answer);
  std::uint8_t buffer[kSectorBytes] = {};

  EXPECT_EQ(device->Send(MakeVendorRequest(c.op, 0, buffer)), c.result);
  const std::string diagnostics = device->LastDiagnostics();
  for (const std::string& part : c.diagnostics) EXPECT_THAT(diagnostics, HasSubstr(part));
}

// The SCSI status alone doesn't decide the result. A request counts as completed when the ioctl
// succeeded, neither host nor driver reports an error and resid is 0; driver status 0x08 merely
// says that sense data is there. So CHECK CONDITION with resid 0 gives 1, the same status with 512
// of 512 bytes missing gives 0, and host status 0x07 gives 0 even with nothing left over.
INSTANTIATE_TEST_SUITE_P(
    Answers, SgOutcomeTest,
    ::testing::Values(
        OutcomeCase{"GoodRead",
                    VendorOp::ReadSector,
                    {},
                    1,
                    {"completed", "host 0x00 (OK)", "status 0x00 (GOOD)", "resid 0 of 512"}},
        // The device answered with an error status, and nothing was left to move: the request
        // completed, and the status stays in the diagnostics.
        OutcomeCase{"CheckConditionWithSense",
                    VendorOp::EraseBlock,
                    {.driverStatus = 0x08, .scsiStatus = 0x02, .sense = kIllegalRequest},
                    1,
                    {"completed with the error status CHECK CONDITION", "driver 0x08 (SENSE)",
                     "status 0x02 (CHECK CONDITION)", "sense 70 00 05 00",
                     "ILLEGAL REQUEST, asc 0x20 ascq 0x00"}},
        OutcomeCase{"DescriptorSense",
                    VendorOp::SetBlockTag,
                    {.driverStatus = 0x08, .scsiStatus = 0x02, .sense = kMediumError},
                    1,
                    {"completed with the error status", "MEDIUM ERROR, asc 0x11 ascq 0x00"}},
        OutcomeCase{"Busy", VendorOp::EraseBlock, {.scsiStatus = 0x08}, 1, {"error status BUSY"}},
        // A spare read of a bad block that says "uncorrectable" and still hands over its bytes.
        OutcomeCase{"CheckConditionWithTheWholeRead",
                    VendorOp::ReadSpare,
                    {.driverStatus = 0x08,
                     .scsiStatus = 0x02,
                     .sense = kMediumError,
                     .data = std::vector<std::uint8_t>(16, 0x00)},
                    1,
                    {"completed with the error status CHECK CONDITION", "resid 0 of 16"}},
        OutcomeCase{"ConditionMet", VendorOp::EraseBlock, {.scsiStatus = 0x04}, 1, {"completed"}},
        // A USB transfer broken off by an unplug: a host error with nothing left over.
        OutcomeCase{"HostErrorWithNothingLeftOver",
                    VendorOp::ReadSector,
                    {.hostStatus = 0x07},
                    0,
                    {"failed, transport error", "was it unplugged?", "host 0x07 (ERROR)",
                     "resid 0 of 512"}},
        // A read the device refused brought no data: the buffer must not be taken.
        OutcomeCase{
            "CheckConditionOnARead",
            VendorOp::ReadSector,
            {.driverStatus = 0x08, .scsiStatus = 0x02, .sense = kIllegalRequest, .resid = 512},
            0,
            {"failed, short read, 512 of 512 bytes not transferred", "CHECK CONDITION"}},
        OutcomeCase{"ShortRead",
                    VendorOp::ReadSpare,
                    {.resid = 6},
                    0,
                    {"failed, short read, 6 of 16 bytes not transferred"}},
        OutcomeCase{"ShortWrite",
                    VendorOp::WriteSector,
                    {.resid = 12},
                    0,
                    {"failed, short write, 12 of 512 bytes not transferred"}},
        OutcomeCase{
            "PlayerGoneFromTheBus",
            VendorOp::ReadSector,
            {.hostStatus = 0x01},
            0,
            {"failed, transport error, the player was unplugged", "host 0x01 (NO_CONNECT)"}},
        OutcomeCase{"TransportTimeOut",
                    VendorOp::FormatFlash,
                    {.hostStatus = 0x03},
                    0,
                    {"failed, transport error", "TIME_OUT"}},
        OutcomeCase{"DriverTimeOut",
                    VendorOp::EraseBlock,
                    {.driverStatus = 0x06},
                    0,
                    {"failed, driver error", "driver 0x06 (TIMEOUT)"}},
        OutcomeCase{"NotPermitted",
                    VendorOp::ReadId,
                    {.error = EPERM},
                    0,
                    {"failed, SG_IO on /dev/fake-sdb", "raw I/O rights", "CAP_SYS_RAWIO",
                     "sudo setcap cap_sys_rawio+ep"}},
        OutcomeCase{"Unplugged", VendorOp::ReadSector, {.error = ENODEV}, 0, {"unplugged"}},
        OutcomeCase{"UnpluggedNoAddress", VendorOp::ReadSector, {.error = ENXIO}, 0, {"unplugged"}},
        OutcomeCase{"DeviceBusy", VendorOp::WriteSector, {.error = EBUSY}, 0, {"busy"}},
        OutcomeCase{"NoPassThrough",
                    VendorOp::ReadId,
                    {.error = ENOTTY},
                    0,
                    {"does not take SCSI pass-through requests"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SgDeviceTest, ReadBringsTheDevicesBytesIntoTheBuffer) {
  auto device = Open();
  ASSERT_TRUE(device);
  // Two bytes, the length of a ReadId reply. The buffer starts as zeros, so 0x73 can only have
  // come from the answer.
  fake_.answers.push_back({.data = {0x73, 0x00}});
  std::uint8_t reply[kSectorBytes] = {};
  EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::ReadId, 0, reply)), 1);
  EXPECT_EQ(reply[0], 0x73);
}

// What a read's answer leaves in the caller's buffer: the device's bytes when the request
// completed, whatever its status; the buffer as it was when it did not, even where the kernel
// wrote part of the data before the transfer broke off.
TEST_F(SgDeviceTest, OnlyACompletedReadReachesTheCallersBuffer) {
  // The data is 0x00 in every case, so a first byte of 0x00 means the read was copied and 0xA5,
  // the fill below, means the buffer was left alone.
  const std::vector<std::uint8_t> marker(16, 0x00);  // a bad block's spare: marker 0x00
  struct Case {
    const char* name;
    test::SgAnswer answer;
    std::uint8_t expectedFirst;
  } cases[] = {
      {"good", {.data = marker}, 0x00},
      {"check condition, whole transfer",
       {.driverStatus = 0x08, .scsiStatus = 0x02, .sense = kMediumError, .data = marker},
       0x00},
      {"unplugged mid-transfer", {.hostStatus = 0x07, .data = marker}, 0xA5},
      {"short read", {.resid = 8, .data = marker}, 0xA5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device each round; the previous one is closed when its handle goes out of scope at the
    // end of the loop body.
    auto device = Open();
    ASSERT_TRUE(device);
    fake_.answers.push_back(c.answer);
    std::uint8_t spare[kSectorBytes];
    // The fill has to differ from the scripted 0x00; a zeroed buffer would look the same whether
    // or not the data was copied.
    std::fill(std::begin(spare), std::end(spare), 0xA5);
    device->Send(MakeVendorRequest(VendorOp::ReadSpare, 0x20, spare));
    EXPECT_EQ(spare[0], c.expectedFirst);
    // Index 16 is the first byte behind the 16 of the spare area, though the buffer has room for a
    // whole sector.
    EXPECT_EQ(spare[16], 0xA5) << "a spare read moves 16 bytes only";
  }
}

// A request that has a data phase but no buffer is stopped inside Send: it returns 0, no ioctl is
// made, and the diagnostics say so instead of showing a device's answer.
TEST_F(SgDeviceTest, DataPhaseWithoutBufferIsNotSent) {
  auto device = Open();
  ASSERT_TRUE(device);
  ScsiRequest request = MakeVendorRequest(VendorOp::ReadSector, 0, nullptr);
  EXPECT_EQ(device->Send(request), 0);
  EXPECT_TRUE(fake_.seen.empty());
  EXPECT_THAT(device->LastDiagnostics(), HasSubstr("not sent"));
}

// ---- Opening and closing ------------------------------------------------------------------

TEST_F(SgDeviceTest, OpensTheNodeReadWriteWithoutBlocking) {
  auto device = Open();
  ASSERT_TRUE(device);
  ASSERT_EQ(fake_.openedPaths, std::vector<std::string>{kDisk});
  const int flags = fake_.openFlags[0];
  // The access mode is a field of its own and not a set of independent bits, so it is masked out
  // and compared as a whole; the other flags can be tested one by one.
  EXPECT_EQ(flags & O_ACCMODE, O_RDWR);
  EXPECT_TRUE(flags & O_NONBLOCK);
  EXPECT_TRUE(flags & O_CLOEXEC);
  EXPECT_FALSE(flags & O_EXCL);  // the disk's claim holds the exclusive open
}

// Closing is final and may be repeated. A second close of the same number could hit a descriptor
// that the process has since been given for something else, so the count must stay at 1 through
// another Close and the handle's end.
TEST_F(SgDeviceTest, CloseReleasesTheDescriptorOnceAndLaterRequestsFail) {
  auto device = Open();
  ASSERT_TRUE(device);
  ASSERT_EQ(fake_.openFds.size(), 1u);
  device->Close();
  EXPECT_TRUE(fake_.openFds.empty());
  EXPECT_EQ(fake_.closes, 1);
  std::uint8_t buffer[kSectorBytes];
  // After Close the request has to fail before the ioctl, since the descriptor is no longer the
  // device's; the empty list of seen requests proves it.
  EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::ReadSector, 0, buffer)), 0);
  EXPECT_TRUE(fake_.seen.empty());
  device->Close();
  device.reset();
  EXPECT_EQ(fake_.closes, 1);
}

TEST_F(SgDeviceTest, DroppingTheLastHandleClosesTheDevice) {
  // No explicit Close here: giving up the handle alone has to release the descriptor.
  Open().reset();
  EXPECT_TRUE(fake_.openFds.empty());
  EXPECT_EQ(fake_.closes, 1);
}

// One errno of a failing open and the parts its message must hold. The parts are advice to the
// user, so changed wording in the back end has to be matched here.
struct OpenFailureCase {
  const char* name;
  int openError;
  std::vector<std::string> message;
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) {
  *os << c.name;
}

class SgOpenFailureTest : public SgDeviceTest,
                          public ::testing::WithParamInterface<OpenFailureCase> {};

// The fake refuses the open itself, so there is no descriptor to look at and the handle must be
// empty. All cases share the opening words with the path; the table adds what is special to each
// errno.
TEST_P(SgOpenFailureTest, MessageSaysWhatToDo) {
  const OpenFailureCase& c = GetParam();
  fake_.openError = c.openError;
  std::string error;
  EXPECT_FALSE(platform::OpenNativeDevice(test::Named(kDisk), error));
  EXPECT_THAT(error, HasSubstr("cannot open /dev/fake-sdb"));
  for (const std::string& part : c.message) EXPECT_THAT(error, HasSubstr(part));
}

// Several errnos lead to the same advice: EACCES and EPERM speak of permission, while ENOENT,
// ENODEV and ENXIO all say that the device was unplugged.
INSTANTIATE_TEST_SUITE_P(
    Errors, SgOpenFailureTest,
    ::testing::Values(
        OpenFailureCase{"Access", EACCES, {"permission denied", "70-kma2700.rules", "sudo"}},
        OpenFailureCase{"NotPermitted", EPERM, {"permission denied", "sudo"}},
        OpenFailureCase{"NoSuchNode", ENOENT, {"no such device", "unplugged"}},
        OpenFailureCase{"NoDevice", ENODEV, {"unplugged"}},
        OpenFailureCase{"NoAddress", ENXIO, {"unplugged"}},
        OpenFailureCase{"Busy", EBUSY, {"busy"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Two obstacles at once: the node refuses the user, and the raw I/O right is missing as well.
// Naming just the first would send the user into the second on the next try, so the message must
// hold both the rule file and the setcap command.
TEST_F(SgDeviceTest, RefusedUserWithoutRawIoRightsHearsBothRemedies) {
  fake_.openError = EACCES;
  fake_.rawIo = false;
  std::string error;
  EXPECT_FALSE(platform::OpenNativeDevice(test::Named(kDisk), error));
  EXPECT_THAT(error, HasSubstr("70-kma2700.rules"));
  EXPECT_THAT(error, HasSubstr("setcap cap_sys_rawio+ep"));
}

TEST_F(SgDeviceTest, RootRefusedIsToldAboutSecurityPolicyNotSudo) {
  fake_.openError = EPERM;
  // With an effective user of 0, advice to use sudo would lead nowhere, so the same EPERM has to
  // give another text than for an ordinary user.
  fake_.euid = 0;
  std::string error;
  EXPECT_FALSE(platform::OpenNativeDevice(test::Named(kDisk), error));
  EXPECT_THAT(error, HasSubstr("permission denied even to root"));
  EXPECT_THAT(error, ::testing::Not(HasSubstr("sudo")));
}

TEST_F(SgDeviceTest, NodeWithoutPassThroughIsRefusedAndClosed) {
  // Either errno from the version query means that the node takes no pass-through requests. The
  // script is reset inside the loop so that the second round doesn't start with the first one's
  // records; fake_ still refers to the same object afterwards.
  for (const int versionError : {ENOTTY, EINVAL}) {
    test::ResetFake(kDisk);
    fake_.versionError = versionError;
    std::string error;
    EXPECT_FALSE(platform::OpenNativeDevice(test::Named(kDisk), error));
    EXPECT_THAT(error, HasSubstr("takes no SCSI pass-through requests"));
    // The version is asked on an open descriptor, so a refusal at this point has to close it
    // again.
    EXPECT_TRUE(fake_.openFds.empty());
  }
}

TEST_F(SgDeviceTest, DriverOlderThanSgIoIsRefused) {
  // Below the fake's usual 30527. The version query itself succeeds here, so the refusal comes
  // from comparing the number and not from an errno as in the test above.
  fake_.sgVersion = 20134;
  std::string error;
  EXPECT_FALSE(platform::OpenNativeDevice(test::Named(kDisk), error));
  EXPECT_THAT(error, HasSubstr("takes no SCSI pass-through requests"));
  EXPECT_TRUE(fake_.openFds.empty());
}

TEST_F(SgDeviceTest, WithoutRawIoRightsTheOpenSaysHowToGetThem) {
  // This disk has no generic node in the script, so its own node is used and needs the right. The
  // node would open, yet the device is refused at once instead of failing at the first command:
  // nothing was sent, and the descriptor was closed.
  fake_.rawIo = false;
  std::string error;
  EXPECT_FALSE(platform::OpenNativeDevice(test::Named(kDisk), error));
  EXPECT_THAT(error, HasSubstr("CAP_SYS_RAWIO"));
  EXPECT_THAT(error, HasSubstr("sudo"));
  EXPECT_THAT(error, HasSubstr("setcap cap_sys_rawio+ep /"));  // names this program's path
  EXPECT_TRUE(fake_.openFds.empty());
  EXPECT_TRUE(fake_.seen.empty());
}

TEST_F(SgDeviceTest, RegularFileIsNotADevice) {
  // A writable array, because mkstemp replaces the six X's in place with the name it chose.
  char path[] = "/tmp/kma-sg-test-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  // The open of the fake disk now gives a descriptor of this regular file. The open succeeds, so
  // the refusal must come from checking what was opened, and the descriptor has to be closed
  // again.
  fake_.backingPath = path;
  std::string error;
  EXPECT_FALSE(platform::OpenNativeDevice(test::Named(kDisk), error));
  EXPECT_THAT(error, HasSubstr("not a device"));
  EXPECT_TRUE(fake_.openFds.empty());
  ::unlink(path);
}

// ---- Drive letters ------------------------------------------------------------------------

// Letters with made-up devices behind them.
class LetterVolumes : public platform::Volumes {
 public:
  // Keyed by capital letters and looked up exactly as asked, so a small "g" finds its disk only if
  // the caller turns it into "G" first.
  std::map<char, std::string> paths;
  platform::DriveType TypeOf(char) override { return platform::DriveType::Removable; }
  bool QueryFreeSpace(char, platform::DiskSpace&, std::string&) override { return true; }
  std::string DevicePath(char letter) override {
    const auto found = paths.find(letter);
    // An empty path stands for a letter with no disk behind it.
    return found == paths.end() ? std::string() : found->second;
  }
  std::vector<platform::DriveInfo> Drives() override { return {}; }
};

TEST_F(SgDeviceTest, LetterFormsOpenTheDiskBehindTheLetter) {
  LetterVolumes volumes;
  // The letter leads to the path the fake kernel knows, so a successful open shows that the letter
  // was translated.
  volumes.paths['G'] = kDisk;
  // "g" too: a letter on its own is the drive letter, never a relative path.
  for (const char* name : {"G:", R"(\\.\G:)", "g:", "g"}) {
    std::string error;
    // The handle lives for one round, so each spelling opens the disk anew; the four equal paths
    // expected below are one open for each spelling.
    auto device = platform::OpenNativeDeviceThrough(volumes, test::Named(name), error);
    EXPECT_TRUE(device) << name << ": " << error;
  }
  EXPECT_EQ(fake_.openedPaths, std::vector<std::string>(4, kDisk));
}

TEST_F(SgDeviceTest, LetterWithoutDiskIsRefusedWithoutOpeningAnything) {
  LetterVolumes volumes;
  volumes.paths['G'] = kDisk;
  std::string error;
  // H isn't in the map, so the lookup gives an empty path. It must end there with a message that
  // names the letter, rather than in an attempt to open something.
  EXPECT_FALSE(platform::OpenNativeDeviceThrough(volumes, test::Named(R"(\\.\H:)"), error));
  EXPECT_THAT(error, HasSubstr("no disk has the drive letter H:"));
  EXPECT_TRUE(fake_.openedPaths.empty());
}

}  // namespace
}  // namespace kma

// ---- Through the SCSI generic node --------------------------------------------------------

namespace kma {
namespace {

// Pairs the fake sysfs tree with a made-up device folder, so that the node found for sdb comes out
// as /dev/fake/sg1.
const platform::sg::SystemTrees kFakeTrees{KMA_FAKE_SYSFS, "/dev/fake"};

TEST(ScsiGenericNodeOf, ReadsTheNodeBesideTheDisk) {
  struct Case {
    const char* disk;
    const char* node;
  };
  // A full path and the bare name give the same node. A disk with no generic node, a partition
  // (sdb1), an unknown name and an empty one all give an empty text rather than an error.
  for (const Case& c : {Case{"/dev/fake/sdb", "/dev/fake/sg1"}, Case{"sdb", "/dev/fake/sg1"},
                        Case{"/dev/fake/sda", ""}, Case{"/dev/fake/sdb1", ""},
                        Case{"/dev/fake/nosuchdisk", ""}, Case{"", ""}}) {
    EXPECT_EQ(platform::sg::ScsiGenericNodeOf(c.disk, kFakeTrees), c.node) << c.disk;
  }
}

// Uses /dev/fake/sdb instead of the other fixture's path, because the name has to be found in the
// fake sysfs tree for the generic node to be looked up. Both nodes can be opened unless a test
// sets an error.
class SgGenericTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::ResetFake("/dev/fake/sdb");
    fake_.genericPath = "/dev/fake/sg1";
  }
  void TearDown() override { test::DisableFake(); }

  // Unlike the other fixture's Open, this one checks nothing itself, since some tests here expect
  // a refusal and read the message.
  platform::DeviceHandle Open(std::string& error) {
    return platform::sg::OpenSgDevice("/dev/fake/sdb", error, kFakeTrees);
  }

  test::FakeKernel& fake_ = test::Fake();
};

// The counterpart of the earlier refusal without raw I/O rights: the same missing right is no
// obstacle when the generic node opens. The single opened path shows that the disk node isn't
// touched at all.
TEST_F(SgGenericTest, VendorCommandsGoThroughTheGenericNodeWithoutRawIoRights) {
  fake_.rawIo = false;
  std::string error;
  auto device = Open(error);
  ASSERT_TRUE(device) << error;
  ASSERT_EQ(fake_.openedPaths, std::vector<std::string>{"/dev/fake/sg1"});
  EXPECT_EQ(fake_.openFlags[0] & O_ACCMODE, O_RDWR);
  // Exclusively: the sg driver keeps every other opener out while we have the node.
  EXPECT_TRUE(fake_.openFlags[0] & O_EXCL);
  std::uint8_t reply[kSectorBytes] = {};
  EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::ReadId, 0, reply)), 1);
  EXPECT_EQ(fake_.seen.size(), 1u);
}

// Without the raw I/O right the disk node would be of no use, so it isn't tried. The message is
// about the generic node, the one whose permissions the user has to change.
TEST_F(SgGenericTest, GenericNodeRefusedNamesTheRuleAndLeavesTheDiskAlone) {
  fake_.rawIo = false;
  fake_.genericOpenError = EACCES;
  std::string error;
  EXPECT_FALSE(Open(error));
  EXPECT_THAT(error, HasSubstr("cannot open /dev/fake/sg1"));
  EXPECT_THAT(error, HasSubstr("70-kma2700.rules"));
  EXPECT_EQ(fake_.openedPaths, std::vector<std::string>{"/dev/fake/sg1"});
}

// The same EACCES as in the test above, but with the raw I/O right, which the fake grants by
// default. The order of the two paths matters: the generic node is tried first and the disk node
// is the fallback.
TEST_F(SgGenericTest, WithRawIoRightsTheDiskNodeStandsInForARefusedGenericNode) {
  fake_.genericOpenError = EACCES;
  std::string error;
  auto device = Open(error);
  ASSERT_TRUE(device) << error;
  EXPECT_EQ(fake_.openedPaths, (std::vector<std::string>{"/dev/fake/sg1", "/dev/fake/sdb"}));
  std::uint8_t reply[kSectorBytes] = {};
  // Shows that the fallback device is usable for commands and not merely opened.
  EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::ReadId, 0, reply)), 1);
}

// EBUSY is treated differently from EACCES: the raw I/O right is present here as well, but there
// is no fallback.
TEST_F(SgGenericTest, AGenericNodeAnotherProgramHoldsIsNotGoneRoundThroughTheDiskNode) {
  // The raw I/O right would open the disk node, but its requests would come between the
  // holder's.
  fake_.genericOpenError = EBUSY;
  std::string error;
  EXPECT_FALSE(Open(error));
  EXPECT_THAT(error, HasSubstr("cannot open /dev/fake/sg1"));
  EXPECT_THAT(error, HasSubstr("another program"));
  // A second entry here would mean that the disk node had been tried after all.
  EXPECT_EQ(fake_.openedPaths, std::vector<std::string>{"/dev/fake/sg1"});
}

}  // namespace
}  // namespace kma
