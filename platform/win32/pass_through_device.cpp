#include "platform/win32/pass_through_device.h"

// winioctl.h first: WIN32_LEAN_AND_MEAN leaves out the CTL_CODE macros that ntddscsi.h uses.
#include <winioctl.h>

#include <ntddscsi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#include "platform/pass_through_request.h"
#include "platform/scsi_status.h"
#include "platform/win32/system_error.h"
#include "platform/win32/utf16_text.h"

namespace kma::platform::win32 {
namespace {

// The request block as the driver reads it: the pass-through header, a filler and the sense
// area. BuildVendorRequest lays out the same bytes; the assertions below hold the two together.
struct NativeRequest {
  SCSI_PASS_THROUGH_DIRECT header;
  ULONG filler;
  UCHAR sense[kSenseAreaBytes];
};

#ifdef _WIN64
constexpr const PassThroughLayout& kLayout = kPassThroughLayout64;
#else
constexpr const PassThroughLayout& kLayout = kPassThroughLayout32;
#endif

static_assert(std::is_standard_layout_v<NativeRequest> &&
              std::is_trivially_copyable_v<NativeRequest>);
static_assert(sizeof(NativeRequest) == kLayout.totalBytes);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT) == kLayout.headerBytes);
static_assert(offsetof(NativeRequest, header) == 0);
static_assert(offsetof(NativeRequest, filler) == kLayout.headerBytes);
static_assert(offsetof(NativeRequest, sense) == kLayout.senseArea);
static_assert(sizeof(NativeRequest::sense) == kSenseAreaBytes);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataBuffer) == kLayout.dataBufferOffset);
static_assert(sizeof(SCSI_PASS_THROUGH_DIRECT::DataBuffer) == kLayout.pointerBytes);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, SenseInfoOffset) == kLayout.senseInfoOffsetField);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Cdb) == kLayout.cdbOffset);
// The fields in front of the buffer pointer sit alike for both word sizes; BuildVendorRequest
// writes them at these offsets.
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, Length) == 0);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, ScsiStatus) == 2);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TargetId) == 4);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, CdbLength) == 6);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataIn) == 8);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, DataTransferLength) == 12);
static_assert(offsetof(SCSI_PASS_THROUGH_DIRECT, TimeOutValue) == 16);
static_assert(IOCTL_SCSI_PASS_THROUGH_DIRECT == kScsiPassThroughDirect);

// An adapter states the alignment it needs for a direct buffer as a mask of at most a sector
// (511); a sector-aligned buffer satisfies every adapter.
constexpr std::size_t kBufferAlignment = 512;
// Vendor commands move at most one sector. Anything above this is more than adapters carry in
// one transfer, and is refused rather than allocated.
constexpr std::uint32_t kMaxTransferBytes = 1u << 20;

constexpr std::wstring_view kDevicePrefix = LR"(\\.\)";

}  // namespace

std::optional<std::wstring> DevicePathOf(const DeviceName& name) {
  constexpr std::string_view kPrefix = R"(\\.\)";
  if (name.kind == DeviceNameKind::DriveLetter) {
    return std::wstring(kDevicePrefix) + static_cast<wchar_t>(name.letter) + L':';
  }
  if (name.kind == DeviceNameKind::DiskPath && name.text.size() > kPrefix.size() &&
      name.text.starts_with(kPrefix)) {
    return Widen(name.text);
  }
  return std::nullopt;
}

std::string OpenFailureMessage(const DeviceName& name, DWORD error) {
  std::string message = "cannot open " + name.text;
  if (const auto path = DevicePathOf(name); path && Narrow(*path) != name.text) {
    message += " (" + Narrow(*path) + ")";
  }
  message += ": " + DescribeError(error);
  const char* advice = DeviceFailureAdvice(ClassifyDeviceError(error));
  if (*advice != '\0') message += std::string(". ") + advice;
  return message;
}

PassThroughDevice::PassThroughDevice(std::shared_ptr<DeviceIo> io, HANDLE device)
    : io_(std::move(io)), device_(device) {}

PassThroughDevice::~PassThroughDevice() {
  Close();
}

void PassThroughDevice::Close() {
  if (device_ == INVALID_HANDLE_VALUE) return;
  io_->Close(device_);
  device_ = INVALID_HANDLE_VALUE;
}

std::uint8_t* PassThroughDevice::AlignedBuffer(std::size_t bytes) {
  bytes = std::max(bytes, kBufferAlignment);
  if (bytes > alignedBytes_) {
    storage_.assign(bytes + kBufferAlignment - 1, 0);
    void* start = storage_.data();
    std::size_t space = storage_.size();
    aligned_ = static_cast<std::uint8_t*>(std::align(kBufferAlignment, bytes, start, space));
    alignedBytes_ = bytes;
  }
  return aligned_;
}

int PassThroughDevice::Send(const ScsiRequest& request) {
  outcome_ = {};
  if (device_ == INVALID_HANDLE_VALUE) {
    outcome_.refusal = "the device is closed";
    return 0;
  }
  if (request.length > 0 && request.buffer == nullptr) {
    outcome_.refusal = "a data length of " + std::to_string(request.length) + " without a buffer";
    return 0;
  }
  if (request.length > kMaxTransferBytes) {
    outcome_.refusal = "a data length of " + std::to_string(request.length) +
                       " bytes, more than one transfer carries";
    return 0;
  }

  std::uint8_t* data = request.buffer ? AlignedBuffer(request.length) : nullptr;
  // Reads start from the caller's bytes too, so that whatever the device does not write keeps
  // the caller's value once the data is copied back.
  if (data && request.length > 0) std::memcpy(data, request.buffer, request.length);

  const std::vector<std::uint8_t> block =
      BuildVendorRequest(request, kLayout, reinterpret_cast<std::uintptr_t>(data));
  NativeRequest native;
  std::memcpy(&native, block.data(), sizeof native);

  DWORD returned = 0;
  outcome_.sent = true;
  outcome_.error = io_->Control(device_, kScsiPassThroughDirect, &native, sizeof native, &native,
                                sizeof native, returned);
  outcome_.bytesReturned = returned;
  outcome_.scsiStatus = native.header.ScsiStatus;
  outcome_.dataTransferLength = native.header.DataTransferLength;
  if (outcome_.error != ERROR_SUCCESS) return 0;

  // The call's success says only that the request went out and came back; the bytes the data
  // phase moved say whether it did what it was asked: a read whose buffer the device never
  // filled, or a write it did not take whole, is no result. The device's status does not decide:
  // a request that moved its whole buffer is completed even when the device answered with an
  // error status (a spare read of a bad block may report an uncorrectable error and still hand
  // over its marker), and the status and sense stay in the diagnostics.
  if (!ScsiStatusCompleted(outcome_.scsiStatus)) {
    // Sense data means something only beside a status that is not GOOD.
    outcome_.sense.assign(
        native.sense,
        native.sense + std::min<std::size_t>(native.header.SenseInfoLength, kSenseAreaBytes));
  }
  if (request.direction != DataDirection::None && request.length > 0 &&
      outcome_.dataTransferLength < request.length) {
    outcome_.failure =
        std::string(request.direction == DataDirection::In ? "short read, " : "short write, ") +
        std::to_string(request.length - outcome_.dataTransferLength) + " of " +
        std::to_string(request.length) + " bytes not transferred";
    return 0;
  }

  if (data && request.direction == DataDirection::In && request.length > 0) {
    std::memcpy(request.buffer, data, request.length);
  }
  return 1;
}

std::string PassThroughDevice::LastDiagnostics() const {
  if (!outcome_.refusal.empty()) return "request not sent: " + outcome_.refusal;
  if (!outcome_.sent) return {};
  if (outcome_.error != ERROR_SUCCESS) {
    std::string text = "DeviceIoControl failed: " + DescribeError(outcome_.error);
    const char* advice = DeviceFailureAdvice(ClassifyDeviceError(outcome_.error));
    if (*advice != '\0') text += std::string(". ") + advice;
    return text;
  }
  std::string text;
  if (!outcome_.failure.empty()) {
    text = "failed, " + outcome_.failure + ": ";
  } else if (!ScsiStatusCompleted(outcome_.scsiStatus)) {
    text = std::string("completed with the error status ") + ScsiStatusName(outcome_.scsiStatus) +
           ": ";
  } else {
    text = "completed: ";
  }
  text += "scsi status " + HexByte(outcome_.scsiStatus) + " (" +
          ScsiStatusName(outcome_.scsiStatus) + ")";
  if (!outcome_.sense.empty()) {
    text += ", sense";
    for (std::uint8_t byte : outcome_.sense) text += " " + HexByte(byte).substr(2);
    const std::string meaning = DescribeSense(outcome_.sense.data(), outcome_.sense.size());
    if (!meaning.empty()) text += " (" + meaning + ")";
  }
  return text + ", data transfer length " + std::to_string(outcome_.dataTransferLength) + ", " +
         std::to_string(outcome_.bytesReturned) + " bytes returned";
}

DeviceHandle OpenPassThroughDevice(std::shared_ptr<DeviceIo> io, const DeviceName& name,
                                   std::string& error) {
  const auto path = DevicePathOf(name);
  if (!path) {
    error = "cannot open " + name.text + R"(: not a drive letter ("G:") or device name ("\\.\G:"))";
    return nullptr;
  }
  HANDLE device = INVALID_HANDLE_VALUE;
  // Others may read the volume while we have it, but no second writer may open it: that is the
  // claim that keeps one disk to one writer (platform/disk_lock.h).
  const DWORD result = io->Open(path->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, device);
  if (result != ERROR_SUCCESS) {
    error = OpenFailureMessage(name, result);
    return nullptr;
  }
  return std::make_shared<PassThroughDevice>(std::move(io), device);
}

}  // namespace kma::platform::win32
