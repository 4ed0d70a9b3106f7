// The Windows pass-through back end over a stand-in driver: what CreateFileW is asked, the request
// block that reaches DeviceIoControl read field by field at the offsets of the 64-bit layout, the
// data copied to and from the aligned buffer, and every failure. Then the real calls under wine.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "downloader/device/vendor_commands.h"
#include "platform/disk_lock.h"
#include "platform/native_device.h"
#include "platform/win32/device_io.h"
#include "platform/win32/pass_through_device.h"
#include "platform/win32/utf16_text.h"
#include "tests/support/device_names.h"

namespace kma::platform::win32 {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The block as the 64-bit driver reads it.
constexpr DWORD kBlockBytes = 96;
// The offsets are plain numbers and not taken from the structure under test, so a change in its
// layout shows up as a mismatch.
constexpr std::size_t kLengthAt = 0;
constexpr std::size_t kScsiStatusAt = 2;
constexpr std::size_t kPathIdAt = 3;
constexpr std::size_t kTargetIdAt = 4;
constexpr std::size_t kLunAt = 5;
constexpr std::size_t kCdbLengthAt = 6;
constexpr std::size_t kSenseInfoLengthAt = 7;
constexpr std::size_t kDataInAt = 8;
// Bytes 9 to 11 are padding that brings this four-byte field to its boundary.
constexpr std::size_t kTransferLengthAt = 12;
constexpr std::size_t kTimeOutAt = 16;
// An eight-byte pointer must start at a multiple of 8, so bytes 20 to 23 are padding after the
// timeout.
constexpr std::size_t kDataBufferAt = 24;
constexpr std::size_t kSenseInfoOffsetAt = 32;
constexpr std::size_t kCdbAt = 36;
constexpr std::size_t kFillerAt = 56;
// The sense area lies behind the 56-byte header and the filler, and has 96 - 60 = 36 bytes up to
// the end of the block.
constexpr std::size_t kSenseAreaAt = 60;

// Just a recognisable value that is neither null nor INVALID_HANDLE_VALUE. It is handed only to
// FakeDriver, so no system call sees it.
const HANDLE kFakeHandle = reinterpret_cast<HANDLE>(std::uintptr_t{0x4B4D});

// Reads a little-endian number of up to 8 bytes, starting from its highest byte. The bytes 00 02
// give 0x02 first and then 0x0200, which is 512.
std::uint64_t Read(const std::uint8_t* block, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | block[offset + i];
  return value;
}

void Write32(std::uint8_t* block, std::size_t offset, std::uint32_t value) {
  // The multiplication binds tighter than the shift, so byte i receives bits 8 * i and up: 100 is
  // stored as 64 00 00 00 in hex.
  for (std::size_t i = 0; i < 4; ++i) block[offset + i] = static_cast<std::uint8_t>(value >> 8 * i);
}

// Gives null when the field is zero, as in a command without data. The address can be used
// directly because the fake driver runs in the process that filled in the block.
std::uint8_t* DataBufferOf(std::uint8_t* block) {
  return reinterpret_cast<std::uint8_t*>(
      static_cast<std::uintptr_t>(Read(block, kDataBufferAt, 8)));
}

// Stands in for CreateFileW, DeviceIoControl and CloseHandle, and keeps what it was asked.
class FakeDriver final : public DeviceIo {
 public:
  struct OpenCall {
    std::wstring path;
    DWORD access, share, disposition, flags;
  };
  // The in and out pointers are kept only to compare addresses. What the block and the data held
  // is in the two vectors, copied because the driver's answer changes the originals.
  struct ControlCall {
    HANDLE device;
    DWORD code;
    const void* in;
    const void* out;
    DWORD inBytes, outBytes;
    std::vector<std::uint8_t> block;        // as it arrived
    std::vector<std::uint8_t> dataAtEntry;  // DataTransferLength bytes at DataBuffer
  };

  DWORD Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
             HANDLE& device) override {
    opens.push_back({path, access, share, disposition, flags});
    // Mirrors CreateFileW, which gives INVALID_HANDLE_VALUE on failure; the error code travels as
    // the return value.
    device = openResult == ERROR_SUCCESS ? kFakeHandle : INVALID_HANDLE_VALUE;
    return openResult;
  }

  DWORD Control(HANDLE device, DWORD code, void* in, DWORD inBytes, void* out, DWORD outBytes,
                DWORD& bytesReturned) override {
    auto* block = static_cast<std::uint8_t*>(in);
    // The snapshot must be taken before the answer runs: the request and the reply share one
    // block, so the answer overwrites the request's fields.
    ControlCall call{device, code, in, out, inBytes, outBytes, {block, block + inBytes}, {}};
    if (const std::uint8_t* data = DataBufferOf(block)) {
      call.dataAtEntry.assign(data, data + Read(block, kTransferLengthAt, 4));
    }
    controls.push_back(std::move(call));
    // Set even when the answer is a failure, so a test must look at the returned error and not at
    // this count.
    bytesReturned = outBytes;
    // Without an answer the block stays as it was sent. Its transfer length still equals the
    // requested one, so the call counts as a complete transfer.
    return answer ? answer(static_cast<std::uint8_t*>(out)) : ERROR_SUCCESS;
  }

  void Close(HANDLE device) override { closes.push_back(device); }

  DWORD openResult = ERROR_SUCCESS;
  // What the driver does with the block (and the data buffer it points at); its result is the
  // call's.
  std::function<DWORD(std::uint8_t* block)> answer;
  std::vector<OpenCall> opens;
  std::vector<ControlCall> controls;
  std::vector<HANDLE> closes;
};

class PassThroughTest : public ::testing::Test {
 protected:
  DeviceHandle Open(const std::string& name = "G:") {
    return OpenPassThroughDevice(driver_, test::Named(name), error_);
  }

  // The driver is shared with the device it opens, so a test can still read its records after the
  // device is gone.
  std::shared_ptr<FakeDriver> driver_ = std::make_shared<FakeDriver>();
  std::string error_;
};

// --- Opening -------------------------------------------------------------------------------

TEST_F(PassThroughTest, OpensTheVolumeForReadingAndWritingWithoutBuffering) {
  // A letter may come in either case, with or without the colon or the device prefix, and ends up
  // in one upper-case form. A physical drive's path passes unchanged.
  const struct {
    const char* name;
    const wchar_t* path;
  } kCases[] = {
      {"G", LR"(\\.\G:)"},         {"g:", LR"(\\.\G:)"},
      {"G:", LR"(\\.\G:)"},        {R"(\\.\G:)", LR"(\\.\G:)"},
      {R"(\\.\z:)", LR"(\\.\Z:)"}, {R"(\\.\PhysicalDrive1)", LR"(\\.\PhysicalDrive1)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The records pile up across cases, so they are cleared to let the count of 1 below stand for
    // this case alone.
    driver_->opens.clear();
    ASSERT_TRUE(Open(c.name)) << error_;
    ASSERT_EQ(driver_->opens.size(), 1u);
    const auto& call = driver_->opens[0];
    EXPECT_EQ(call.path, c.path);
    EXPECT_EQ(call.access, static_cast<DWORD>(GENERIC_READ | GENERIC_WRITE));
    EXPECT_EQ(call.share, static_cast<DWORD>(FILE_SHARE_READ));  // no second writer
    EXPECT_EQ(call.disposition, static_cast<DWORD>(OPEN_EXISTING));
    EXPECT_EQ(call.flags, static_cast<DWORD>(FILE_FLAG_NO_BUFFERING));
  }
}

TEST_F(PassThroughTest, RefusesNamesThatNameNoDevice) {
  // An empty name is the grammar's to refuse (tests/devices/device_name_test.cpp).
  for (const char* name : {"GG", "1:", "G:\\", "/dev/sdb", R"(\\.\)", "sim"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(Open(name));
    EXPECT_THAT(error_, HasSubstr("not a drive letter"));
  }
  EXPECT_TRUE(driver_->opens.empty());
}

TEST_F(PassThroughTest, OpenFailuresSayWhatToDo) {
  const struct {
    DWORD error;
    const char* advice;  // null: no advice, only the system's text
  } kCases[] = {
      {ERROR_ACCESS_DENIED, "needs administrator rights: run the program as administrator"},
      {740, "needs administrator rights"},  // elevation required
      {ERROR_PRIVILEGE_NOT_HELD, "needs administrator rights"},
      {ERROR_NOT_READY, "not ready"},
      {ERROR_NO_MEDIA_IN_DRIVE, "not ready"},
      {ERROR_FILE_NOT_FOUND, "is the player plugged in?"},
      {ERROR_PATH_NOT_FOUND, "is the player plugged in?"},
      {ERROR_INVALID_DRIVE, "is the player plugged in?"},
      {ERROR_DEV_NOT_EXIST, "is the player plugged in?"},
      {433, "is the player plugged in?"},  // no such device
      {ERROR_DEVICE_NOT_CONNECTED, "is the player plugged in?"},
      {ERROR_DEVICE_REMOVED, "is the player plugged in?"},
      {ERROR_SHARING_VIOLATION, "Another program holds the drive"},
      {ERROR_INVALID_PARAMETER, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    driver_->openResult = c.error;
    EXPECT_FALSE(Open("g:"));
    // The message holds both the name as typed and the path that was opened, so access denied,
    // which is error 5, reads "cannot open g: (\\.\G:): error 5".
    EXPECT_THAT(error_, HasSubstr(R"(cannot open g: (\\.\G:): error )" + std::to_string(c.error)));
    if (c.advice) {
      EXPECT_THAT(error_, HasSubstr(c.advice));
    } else {
      // An error without a known remedy must not borrow the advice of another one.
      EXPECT_THAT(error_, Not(HasSubstr("administrator")));
      EXPECT_THAT(error_, Not(HasSubstr("plugged in")));
    }
  }
  // A failed open yields no handle, so there must be nothing to close.
  EXPECT_TRUE(driver_->closes.empty());
}

// --- The request block ---------------------------------------------------------------------

TEST_F(PassThroughTest, EachCommandReachesTheDriverAsTheRequestBlockOfThisWordSize) {
  // The argument goes into the CDB with its high byte first, from byte 2 on: 300 is 0x12C and
  // becomes 00 00 01 2C. ReadId takes a single byte and SetBlockTag only the low 16 bits, so
  // 0x12345 becomes 23 45. The CDB bytes not listed are zero. The sense offset belongs to the
  // command and does not follow from the length: SetBlockTag moves no data and still has 60.
  const struct {
    VendorOp op;
    std::uint32_t argument;
    std::array<std::uint8_t, 10> cdb;
    std::uint8_t dataIn;
    std::uint32_t length;
    std::uint32_t timeout;
    std::uint32_t senseInfoOffset;
  } kCases[] = {
      {VendorOp::ReadId, 1, {0xC2, 0x00, 0x01}, 1, 2, 10, 60},
      {VendorOp::ReadSector, 300, {0xC2, 0x01, 0x00, 0x00, 0x01, 0x2C}, 1, 512, 10, 60},
      {VendorOp::ReadSpare, 0x01020304, {0xC2, 0x02, 0x01, 0x02, 0x03, 0x04}, 1, 16, 10, 60},
      {VendorOp::WriteSector, 0xA0B0C0D0, {0xC2, 0x03, 0xA0, 0xB0, 0xC0, 0xD0}, 0, 512, 10, 60},
      {VendorOp::EraseBlock, 0x2000, {0xC2, 0x05, 0x00, 0x00, 0x20, 0x00}, 0, 0, 10, 0},
      {VendorOp::SetBlockTag, 0x12345, {0xC2, 0x06, 0x23, 0x45}, 0, 0, 10, 60},
      {VendorOp::FormatFlash, 0, {0xC2, 0x07}, 0, 0, 100, 0},
  };
  const DeviceHandle device = Open();
  ASSERT_TRUE(device) << error_;
  std::vector<std::uint8_t> buffer(512, 0x5A);
  for (const auto& c : kCases) {
    SCOPED_TRACE(CommandInfo(c.op).name);
    driver_->controls.clear();
    EXPECT_EQ(device->Send(MakeVendorRequest(c.op, c.argument, buffer.data())), 1);
    ASSERT_EQ(driver_->controls.size(), 1u);
    const auto& call = driver_->controls[0];
    EXPECT_EQ(call.device, kFakeHandle);
    EXPECT_EQ(call.code, 0x4D014u);
    EXPECT_EQ(call.inBytes, kBlockBytes);
    EXPECT_EQ(call.outBytes, kBlockBytes);
    // One block serves as input and output, so the driver's status, transfer length and sense land
    // in the place where the request was.
    EXPECT_EQ(call.in, call.out);
    const std::uint8_t* block = call.block.data();
    // The length field covers the 56-byte header only, while the call itself passes all 96 bytes
    // with the sense area.
    EXPECT_EQ(Read(block, kLengthAt, 2), 56u);
    EXPECT_EQ(block[kScsiStatusAt], 0);
    EXPECT_EQ(block[kPathIdAt], 0);
    EXPECT_EQ(block[kTargetIdAt], 1);
    EXPECT_EQ(block[kLunAt], 0);
    EXPECT_EQ(block[kCdbLengthAt], 10);
    EXPECT_EQ(block[kSenseInfoLengthAt], 0);
    EXPECT_EQ(block[kDataInAt], c.dataIn);
    EXPECT_EQ(Read(block, 9, 3), 0u);
    EXPECT_EQ(Read(block, kTransferLengthAt, 4), c.length);
    EXPECT_EQ(Read(block, kTimeOutAt, 4), c.timeout);
    EXPECT_EQ(Read(block, 20, 4), 0u);
    const std::uint64_t data = Read(block, kDataBufferAt, 8);
    // A command without data must carry a null pointer. With data, the address must differ from
    // the caller's: a vector's storage need not start at a multiple of 512, so the device puts a
    // buffer of its own in between.
    if (c.length == 0) {
      EXPECT_EQ(data, 0u);
    } else {
      EXPECT_NE(data, reinterpret_cast<std::uintptr_t>(buffer.data()));
      EXPECT_EQ(data % 512, 0u) << "the data buffer is not sector-aligned";
    }
    EXPECT_EQ(Read(block, kSenseInfoOffsetAt, 4), c.senseInfoOffset);
    EXPECT_TRUE(std::equal(c.cdb.begin(), c.cdb.end(), block + kCdbAt));
    // The ten CDB bytes fill offsets 36 to 45, so everything from 46 to 95 must be zero. The
    // device is reused for all cases, so this also catches bytes left over from an earlier
    // request.
    for (std::size_t i = kCdbAt + 10; i < kBlockBytes; ++i) {
      EXPECT_EQ(block[i], 0) << "byte " << i << " (CDB tail, padding, filler at " << kFillerAt
                             << ", sense area at " << kSenseAreaAt << ")";
    }
  }
}

// --- Data in and out -----------------------------------------------------------------------

std::vector<std::uint8_t> Pattern(std::size_t bytes, std::uint8_t seed) {
  std::vector<std::uint8_t> data(bytes);
  // Steps of 7 wrap at 256, so seed 3 gives 3, 10, 17 and so on, and the sequence repeats after
  // 256 bytes. Different seeds keep the caller's bytes apart from the driver's.
  for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(seed + i * 7);
  return data;
}

TEST_F(PassThroughTest, WrittenDataReachesTheDriverThroughTheAlignedBuffer) {
  const DeviceHandle device = Open();
  ASSERT_TRUE(device) << error_;
  std::vector<std::uint8_t> sector = Pattern(512, 3);
  // The copy is made before sending so that both sides can be checked: what reached the driver,
  // and that a write leaves the caller's own buffer alone.
  const std::vector<std::uint8_t> sent = sector;
  EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::WriteSector, 7, sector.data())), 1);
  ASSERT_EQ(driver_->controls.size(), 1u);
  EXPECT_EQ(driver_->controls[0].dataAtEntry, sent);
  EXPECT_EQ(sector, sent);
}

// The driver writes `bytes` of `data` into the buffer, reports `transferred` and `status`, and
// ends the call with `result`.
std::function<DWORD(std::uint8_t*)> DriverReads(std::vector<std::uint8_t> data,
                                                std::uint32_t transferred, std::uint8_t status,
                                                DWORD result) {
  // Everything is captured by value because the answer runs later, inside Send, when the arguments
  // of this function are gone.
  return [=](std::uint8_t* block) {
    if (!data.empty()) std::memcpy(DataBufferOf(block), data.data(), data.size());
    // The driver reports how much it moved by overwriting the requested length in the block.
    Write32(block, kTransferLengthAt, transferred);
    block[kScsiStatusAt] = status;
    return result;
  };
}

TEST_F(PassThroughTest, ReadDataIsCopiedBackWhenTheCallSucceeds) {
  const struct {
    const char* name;
    VendorOp op;
    std::size_t written;   // bytes the driver puts into the buffer
    std::uint32_t length;  // bytes the request asks for
  } kCases[] = {
      {"a whole sector", VendorOp::ReadSector, 512, 512},
      {"the spare area into a sector-sized buffer", VendorOp::ReadSpare, 16, 16},
      {"the device code", VendorOp::ReadId, 2, 2},
  };
  const DeviceHandle device = Open();
  ASSERT_TRUE(device) << error_;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> before = Pattern(512, 11);
    const std::vector<std::uint8_t> fromDevice = Pattern(c.written, 200);
    std::vector<std::uint8_t> buffer = before;
    driver_->answer =
        DriverReads(fromDevice, static_cast<std::uint32_t>(c.written), 0, ERROR_SUCCESS);
    ASSERT_EQ(device->Send(MakeVendorRequest(c.op, 0, buffer.data())), 1);
    // Only the bytes read may change. For the spare area that is the first 16, and the other 496
    // must still hold the caller's pattern.
    std::vector<std::uint8_t> expected = before;
    std::copy(fromDevice.begin(), fromDevice.end(), expected.begin());
    EXPECT_EQ(buffer, expected);
    // LastOutcome is reached through the concrete class; the cast relies on Open having made a
    // PassThroughDevice.
    const auto& outcome = static_cast<PassThroughDevice&>(*device).LastOutcome();
    EXPECT_EQ(outcome.dataTransferLength, c.written);
    EXPECT_EQ(outcome.bytesReturned, kBlockBytes);
    // Even for a read, the aligned buffer starts out with the caller's bytes and not with those of
    // the previous request.
    EXPECT_EQ(driver_->controls.back().dataAtEntry,
              std::vector<std::uint8_t>(before.begin(), before.begin() + c.length));
  }
}

TEST_F(PassThroughTest, AFailedReadLeavesTheCallersBufferAsItWas) {
  const DeviceHandle device = Open();
  ASSERT_TRUE(device) << error_;
  const std::vector<std::uint8_t> before = Pattern(512, 1);
  std::vector<std::uint8_t> buffer = before;
  // The driver fills the buffer and reports all 512 bytes, yet the call's error alone must keep
  // them from being copied back.
  driver_->answer = DriverReads(Pattern(512, 90), 512, 0, ERROR_DEVICE_NOT_CONNECTED);
  EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::ReadSector, 0, buffer.data())), 0);
  EXPECT_EQ(buffer, before);
}

// A call that succeeds completes the request when the data phase moved the whole buffer, whatever
// status the device answered with: the status and sense stay in the diagnostics. A transfer that
// fell short is a failure that says why, and leaves the caller's buffer as it was.
TEST_F(PassThroughTest, ARequestCompletesWhenTheWholeBufferMovedWhateverTheStatus) {
  // Fixed-format sense: ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
  const std::vector<std::uint8_t> kIllegalRequest = {0x70, 0, 0x05, 0,    0, 0, 0, 0x0A, 0,
                                                     0,    0, 0,    0x20, 0, 0, 0, 0,    0};
  // The result follows from the bytes moved against the bytes asked for: 100 of 512 leaves 412 and
  // fails, 16 of 16 completes even under CHECK CONDITION, and BUSY on a command without data
  // completes because 0 of 0 is nothing missing.
  const struct {
    const char* name;
    VendorOp op;
    std::uint8_t status;
    std::uint32_t transferred;
    std::vector<std::uint8_t> sense;
    int result;
    const char* diagnostics;
  } kCases[] = {
      {"GOOD, the whole sector",
       VendorOp::ReadSector,
       0x00,
       512,
       {},
       1,
       "completed: scsi status 0x00 (GOOD), data transfer length 512, 96 bytes returned"},
      {"CONDITION MET",
       VendorOp::ReadSector,
       0x04,
       512,
       {},
       1,
       "completed: scsi status 0x04 (CONDITION MET), data transfer length 512"},
      {"CHECK CONDITION, nothing read", VendorOp::ReadSector, 0x02, 0, kIllegalRequest, 0,
       "failed, short read, 512 of 512 bytes not transferred: scsi status 0x02 (CHECK "
       "CONDITION), sense 70 00 05 00 00 00 00 0a 00 00 00 00 20 00 00 00 00 00 (ILLEGAL "
       "REQUEST, asc 0x20 ascq 0x00), data transfer length 0"},
      // A bad block's spare that reads with an uncorrectable error and still arrives whole.
      {"CHECK CONDITION with the whole spare area", VendorOp::ReadSpare, 0x02, 16, kIllegalRequest,
       1, "completed with the error status CHECK CONDITION: scsi status 0x02 (CHECK CONDITION)"},
      {"BUSY on a command without data",
       VendorOp::FormatFlash,
       0x08,
       0,
       {},
       1,
       "completed with the error status BUSY: scsi status 0x08 (BUSY)"},
      {"a short read",
       VendorOp::ReadSector,
       0x00,
       100,
       {},
       0,
       "failed, short read, 412 of 512 bytes not transferred"},
      {"a short write",
       VendorOp::WriteSector,
       0x00,
       0,
       {},
       0,
       "failed, short write, 512 of 512 bytes not transferred"},
      {"the spare area whole", VendorOp::ReadSpare, 0x00, 16, {}, 1, "completed: "},
  };
  const DeviceHandle device = Open();
  ASSERT_TRUE(device) << error_;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> before = Pattern(512, 5);
    std::vector<std::uint8_t> buffer = before;
    // Captures the case by reference, so this answer is valid only for the Send of the same pass
    // through the loop.
    driver_->answer = [&](std::uint8_t* block) {
      if (c.op != VendorOp::WriteSector) {
        std::memcpy(DataBufferOf(block), Pattern(c.transferred, 77).data(), c.transferred);
      }
      Write32(block, kTransferLengthAt, c.transferred);
      block[kScsiStatusAt] = c.status;
      // The length tells the device how many sense bytes are valid; with 0 the diagnostics have
      // none to show. The 18 bytes used here end at offset 78, inside the block.
      block[kSenseInfoLengthAt] = static_cast<std::uint8_t>(c.sense.size());
      std::copy(c.sense.begin(), c.sense.end(), block + kSenseAreaAt);
      return static_cast<DWORD>(ERROR_SUCCESS);
    };
    const bool carriesData = c.op != VendorOp::FormatFlash;
    EXPECT_EQ(device->Send(MakeVendorRequest(c.op, 0, carriesData ? buffer.data() : nullptr)),
              c.result);
    EXPECT_THAT(device->LastDiagnostics(), HasSubstr(c.diagnostics));
    if (c.result == 0) {
      // In the case of the short read, 100 bytes did reach the aligned buffer, and still none of
      // them may appear here.
      EXPECT_EQ(buffer, before);
    }
  }
}

// --- Failures of a request -----------------------------------------------------------------

TEST_F(PassThroughTest, FailedRequestsReturnZeroAndSayWhy) {
  const struct {
    DWORD error;
    const char* advice;  // null: only the system's text
  } kCases[] = {
      {ERROR_NOT_SUPPORTED, "takes no SCSI pass-through requests"},  // what wine answers
      {ERROR_INVALID_FUNCTION, "takes no SCSI pass-through requests"},
      {ERROR_ACCESS_DENIED, "needs administrator rights"},
      {ERROR_NOT_READY, "not ready"},
      {ERROR_DEVICE_NOT_CONNECTED, "is the player plugged in?"},
      {ERROR_FILE_NOT_FOUND, "is the player plugged in?"},
      {ERROR_SEM_TIMEOUT, "did not answer in time"},
      {ERROR_GEN_FAILURE, nullptr},
  };
  const DeviceHandle device = Open();
  ASSERT_TRUE(device) << error_;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.error);
    driver_->answer = [&](std::uint8_t*) { return c.error; };
    // EraseBlock moves no data, so a short transfer cannot be the cause: the 0 comes from the
    // call's error alone.
    EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::EraseBlock, 0, nullptr)), 0);
    const std::string diagnostics = device->LastDiagnostics();
    EXPECT_THAT(diagnostics, HasSubstr("DeviceIoControl failed: error " + std::to_string(c.error)));
    if (c.advice) {
      EXPECT_THAT(diagnostics, HasSubstr(c.advice));
    }
    // The bare code is kept beside the text, so it can be checked without parsing the message.
    EXPECT_EQ(static_cast<PassThroughDevice&>(*device).LastOutcome().error, c.error);
  }
}

TEST_F(PassThroughTest, RequestsThatCannotBeCarriedAreNotSent) {
  const DeviceHandle device = Open();
  ASSERT_TRUE(device) << error_;
  ScsiRequest noBuffer = MakeVendorRequest(VendorOp::ReadSector, 0, nullptr);
  noBuffer.buffer = nullptr;
  EXPECT_EQ(device->Send(noBuffer), 0);
  EXPECT_THAT(device->LastDiagnostics(), HasSubstr("without a buffer"));

  std::vector<std::uint8_t> big(2u << 20);
  ScsiRequest tooLong = MakeVendorRequest(VendorOp::ReadSector, 0, big.data());
  // The command's usual 512 bytes are replaced by 2 MiB, or 2097152 bytes, to go past the limit.
  // The buffer really is that large, so the length is the only reason to refuse.
  tooLong.length = static_cast<std::uint32_t>(big.size());
  EXPECT_EQ(device->Send(tooLong), 0);
  EXPECT_THAT(device->LastDiagnostics(), HasSubstr("more than one transfer carries"));
  // Both requests were turned down before the driver was called, so it has no record of them.
  EXPECT_TRUE(driver_->controls.empty());
}

TEST_F(PassThroughTest, CloseReleasesTheHandleOnceAndLaterRequestsFail) {
  DeviceHandle device = Open();
  ASSERT_TRUE(device) << error_;
  device->Close();
  // A second Close must do nothing: by then the system may have given the same handle value to
  // something else.
  device->Close();
  EXPECT_EQ(driver_->closes, std::vector<HANDLE>{kFakeHandle});
  EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::FormatFlash, 0, nullptr)), 0);
  EXPECT_THAT(device->LastDiagnostics(), HasSubstr("closed"));
  EXPECT_TRUE(driver_->controls.empty());
  // Destroying a device that was closed by hand must not close the handle again, so the count
  // stays at 1.
  device.reset();
  EXPECT_EQ(driver_->closes.size(), 1u);
}

TEST_F(PassThroughTest, TheLastHolderClosesAnOpenDevice) {
  // Nobody calls Close here; dropping the only holder has to release the handle.
  Open().reset();
  EXPECT_EQ(driver_->closes, std::vector<HANDLE>{kFakeHandle});
}

// --- The real calls ------------------------------------------------------------------------

bool RunsUnderWine() {
  // Wine's ntdll exports this function and the one in Windows does not. The library is loaded in
  // every process, so its module handle can be had without loading it.
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(SystemPassThroughTest, ALetterWithoutAVolumeIsNotConnected) {
  const DWORD present = GetLogicalDrives();
  char free = 0;
  for (char letter = 'Z'; letter >= 'D' && !free; --letter) {
    if ((present & (1u << (letter - 'A'))) == 0) free = letter;
  }
  ASSERT_NE(free, 0) << "every letter is in use";
  std::string error;
  EXPECT_FALSE(OpenNativeDevice(test::Named(std::string(1, free) + ":"), error));
  EXPECT_THAT(error, HasSubstr("is the player plugged in?"));
}

// Wine opens a volume but answers every pass-through request with ERROR_NOT_SUPPORTED. On
// Windows this would send a vendor command to the system disk, so it runs under wine only.
TEST(SystemPassThroughTest, UnderWineAVolumeOpensAndRefusesPassThrough) {
  if (!RunsUnderWine()) GTEST_SKIP() << "sends a vendor command to C:";
  std::string error;
  const DeviceHandle device = OpenNativeDevice(test::Named("C:"), error);
  ASSERT_TRUE(device) << error;
  std::array<std::uint8_t, 512> buffer{};
  EXPECT_EQ(device->Send(MakeVendorRequest(VendorOp::ReadId, 0, buffer.data())), 0);
  EXPECT_THAT(device->LastDiagnostics(), HasSubstr("error 50"));
  device->Close();
}

// One disk, one writer: what the pass-through has open is claimed by nobody else, and a second
// open for writing is refused, until the first lets go. Wine keeps no sharing rules for volumes,
// so a file stands in for one: it is opened by the same calls.
TEST(SystemPassThroughTest, ADeviceInUseIsRefusedToASecondWriter) {
  wchar_t folder[MAX_PATH] = {};
  wchar_t file[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
  ASSERT_NE(GetTempFileNameW(folder, L"kma", 0, file), 0u);
  const platform::DeviceName name = test::Named(R"(\\.\)" + Narrow(file));
  std::string error;
  DeviceHandle device = OpenNativeDevice(name, error);
  ASSERT_TRUE(device) << error;
  std::unique_ptr<DiskClaim> claim;
  EXPECT_EQ(ClaimDisk(name, claim, error), ClaimResult::InUse);
  EXPECT_THAT(error, HasSubstr("in use by another program"));
  EXPECT_FALSE(OpenNativeDevice(name, error));
  device->Close();
  EXPECT_EQ(ClaimDisk(name, claim, error), ClaimResult::Claimed) << error;
  device = OpenNativeDevice(name, error);
  EXPECT_TRUE(device) << error;
  if (device) device->Close();
  DeleteFileW(file);
}

}  // namespace
}  // namespace kma::platform::win32
