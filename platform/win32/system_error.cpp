/*
 * Turns a Win32 error code into words for a message and into a kind of failure that the operator
 * can act on. The two paths are separate: DescribeError puts the number around what
 * SystemErrorText finds, while ClassifyDeviceError sorts the code into a DeviceFailure, for which
 * DeviceFailureAdvice has a sentence. Nothing is kept between calls, and the code comes in as an
 * argument, so a caller reads GetLastError before any other system call can change it.
 */
#include "platform/win32/system_error.h"

#include "platform/win32/utf16_text.h"

namespace kma::platform::win32 {
namespace {

// Codes that mingw-w64's winerror.h does not name.
constexpr DWORD kElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED
constexpr DWORD kNoSuchDevice = 433;       // ERROR_NO_SUCH_DEVICE

}  // namespace

std::string SystemErrorText(DWORD error) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
  // `text`, hence the cast of a pointer to a pointer. Inserts such as %1 stay as they are, since
  // no arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (length == 0 || text == nullptr) return "unknown error";
  std::wstring_view view(text, length);
  // "Access is denied." with its line break is 19 characters and ends up as 16.
  while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' || view.back() == L' ' ||
                           view.back() == L'.')) {
    view.remove_suffix(1);
  }
  // The view points into the system's buffer, so the copy has to be made before LocalFree.
  std::string utf8 = Narrow(view);
  LocalFree(text);
  return utf8.empty() ? std::string("unknown error") : utf8;
}

std::string DescribeError(DWORD error) {
  return "error " + std::to_string(error) + " (" + SystemErrorText(error) + ")";
}

DeviceFailure ClassifyDeviceError(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case kElevationRequired:
      return DeviceFailure::AccessDenied;
    case ERROR_NOT_READY:
    case ERROR_NO_MEDIA_IN_DRIVE:
    case ERROR_MEDIA_CHANGED:
      return DeviceFailure::NotReady;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_DEV_NOT_EXIST:
    case kNoSuchDevice:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_DEVICE_REMOVED:
    case ERROR_BAD_UNIT:
      return DeviceFailure::NotConnected;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_BUSY:
      return DeviceFailure::InUse;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
      return DeviceFailure::NoPassThrough;
    case ERROR_SEM_TIMEOUT:
    case ERROR_TIMEOUT:
      return DeviceFailure::TimedOut;
    default:
      return DeviceFailure::Other;
  }
}

const char* DeviceFailureAdvice(DeviceFailure failure) {
  switch (failure) {
    case DeviceFailure::AccessDenied:
      return "Sending commands to the player needs administrator rights: run the program as "
             "administrator.";
    case DeviceFailure::NotReady:
      return "The player's drive is not ready: wait until the player has finished starting, or "
             "plug it in again, and try once more.";
    case DeviceFailure::NotConnected:
      return "No such drive: is the player plugged in? It shows up as a removable drive; check "
             "its drive letter.";
    case DeviceFailure::InUse:
      return "Another program holds the drive: close it and try again.";
    case DeviceFailure::NoPassThrough:
      return "The driver of this drive takes no SCSI pass-through requests: is it the player?";
    case DeviceFailure::TimedOut:
      return "The player did not answer in time: plug it in again and try once more.";
    case DeviceFailure::Other:
      // Other has no advice and leaves the switch for the empty string below, as a value outside
      // the enumeration would.
      break;
  }
  return "";
}

}  // namespace kma::platform::win32
