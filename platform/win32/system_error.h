#pragma once
// The system's text for a Win32 error code, and what the codes that a device open or a device
// request can end with mean for the person at the machine.

#include <windows.h>

#include <cstdint>
#include <string>

namespace kma::platform::win32 {

// FormatMessage's text in UTF-8, without the trailing full stop and line break; "unknown error"
// when the system has none.
std::string SystemErrorText(DWORD error);

// "error 5 (Access is denied)".
std::string DescribeError(DWORD error);

// What went wrong, as far as the operator can act on it.
enum class DeviceFailure : std::uint8_t {
  AccessDenied,   // the program runs without administrator rights
  NotReady,       // the drive is there but not ready: starting up, or no medium
  NotConnected,   // no such drive or device: the player is unplugged
  InUse,          // another program holds the device for itself
  NoPassThrough,  // the driver takes no SCSI pass-through requests
  TimedOut,       // the request did not finish in time
  Other,
};

DeviceFailure ClassifyDeviceError(DWORD error);

// One sentence the operator can act on; empty for Other.
const char* DeviceFailureAdvice(DeviceFailure failure);

}  // namespace kma::platform::win32
