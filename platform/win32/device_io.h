#pragma once
// The three system calls through which the pass-through back end reaches a device. The real
// ones call CreateFileW, DeviceIoControl and CloseHandle; tests stand in for the driver.

#include <windows.h>

#include <memory>

namespace kma::platform::win32 {

class DeviceIo {
 public:
  virtual ~DeviceIo() = default;

  // CreateFileW with no security attributes and no template file. ERROR_SUCCESS with the
  // handle in `device`, or the system's error code.
  virtual DWORD Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
                     HANDLE& device) = 0;

  // DeviceIoControl without an OVERLAPPED structure, so the call waits for the request to end.
  // ERROR_SUCCESS, or the system's error code.
  virtual DWORD Control(HANDLE device, DWORD code, void* in, DWORD inBytes, void* out,
                        DWORD outBytes, DWORD& bytesReturned) = 0;

  virtual void Close(HANDLE device) = 0;
};

// The real calls.
std::shared_ptr<DeviceIo> SystemDeviceIo();

}  // namespace kma::platform::win32
