// Disk claims on Windows: the volume itself. The pass-through opens it for reading and writing
// and lets others only read it, so the system refuses a second writer until the handle is closed
// (also when the process ends). The claim looks first whether another program has it, so that
// the refusal says "in use"; no lock file, which any user could hold in a shared folder.

#include "platform/disk_lock.h"

#include <windows.h>

#include "platform/win32/pass_through_device.h"

namespace kma::platform {

ClaimResult ClaimDisk(const DeviceName& deviceName, std::unique_ptr<DiskClaim>& claim,
                      std::string& error) {
  claim.reset();
  const auto path = win32::DevicePathOf(deviceName);
  if (!path) return ClaimResult::Claimed;  // the open names the fault
  // Asked as the pass-through asks: a program of ours that has the volume shares no writing.
  const HANDLE probe = CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    if (GetLastError() == ERROR_SHARING_VIOLATION) {
      error = deviceName.text + ": in use by another program";
      return ClaimResult::InUse;
    }
    return ClaimResult::Claimed;  // any other refusal is the open's to tell
  }
  CloseHandle(probe);
  return ClaimResult::Claimed;
}

}  // namespace kma::platform
