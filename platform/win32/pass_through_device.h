#pragma once
// The Windows pass-through back end: the player's volume device opened by CreateFileW, each
// request sent as IOCTL_SCSI_PASS_THROUGH_DIRECT with the request block of this build's word
// size and the data in a buffer of the back end's own, aligned for any adapter.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device_name.h"
#include "platform/scsi_device.h"
#include "platform/win32/device_io.h"

namespace kma::platform::win32 {

// IOCTL_SCSI_PASS_THROUGH_DIRECT.
inline constexpr DWORD kScsiPassThroughDirect = 0x4D014;

// The device a name stands for: "\\.\G:" for the drive letter G; a disk path beginning with
// "\\.\" as it is ("\\.\PhysicalDrive1"); nothing for anything else.
std::optional<std::wstring> DevicePathOf(const DeviceName& name);

// The message for an open of `name` that failed with `error`: the name, the system's text and
// what the operator can do about it.
std::string OpenFailureMessage(const DeviceName& name, DWORD error);

// What the last request came back with.
struct RequestOutcome {
  bool sent = false;  // the request reached DeviceIoControl
  DWORD error = ERROR_SUCCESS;
  DWORD bytesReturned = 0;
  std::uint8_t scsiStatus = 0;
  std::uint32_t dataTransferLength = 0;  // as the driver handed it back
  std::vector<std::uint8_t> sense;       // the sense data the driver handed back
  std::string refusal;                   // why the request was not sent, when it was not
  std::string failure;  // why a request the call carried did not complete, when it did not
};

class PassThroughDevice final : public ScsiDevice {
 public:
  // Takes over `device`, which `io` opened.
  PassThroughDevice(std::shared_ptr<DeviceIo> io, HANDLE device);
  ~PassThroughDevice() override;
  PassThroughDevice(const PassThroughDevice&) = delete;
  PassThroughDevice& operator=(const PassThroughDevice&) = delete;

  // 1 when the request completed: DeviceIoControl succeeded and the data phase moved the whole
  // buffer, whatever status the device answered with (the status and sense stay in the
  // diagnostics). 0 when the call failed, the transfer fell short, or the request was refused. Data
  // to the device is copied into the aligned buffer before the call; data from the device is copied
  // back only when the request completed, so a failed read leaves the caller's buffer as it was.
  int Send(const ScsiRequest& request) override;
  void Close() override;
  std::string LastDiagnostics() const override;

  const RequestOutcome& LastOutcome() const { return outcome_; }

 private:
  std::uint8_t* AlignedBuffer(std::size_t bytes);

  std::shared_ptr<DeviceIo> io_;
  HANDLE device_;
  std::vector<std::uint8_t> storage_;  // holds the aligned buffer
  std::uint8_t* aligned_ = nullptr;
  std::size_t alignedBytes_ = 0;
  RequestOutcome outcome_;
};

// Opens `name` through `io` for vendor commands: read and write access, shared for reading and
// writing, an existing device only, without system buffering. Null and OpenFailureMessage's
// text when the open fails, or a message when the name names no device.
DeviceHandle OpenPassThroughDevice(std::shared_ptr<DeviceIo> io, const DeviceName& name,
                                   std::string& error);

}  // namespace kma::platform::win32
