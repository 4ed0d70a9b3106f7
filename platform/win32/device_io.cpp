/*
 * Forwards device opening, control requests and closing to Windows, turning each failure into a
 * nonzero error code. The object holds no handle: the caller keeps what Open gives it and passes
 * it back to Close.
 */
#include "platform/win32/device_io.h"

namespace kma::platform::win32 {
namespace {

// A failed call whose last error reads 0 still failed.
DWORD LastErrorOfFailure() {
  const DWORD error = GetLastError();
  return error == ERROR_SUCCESS ? ERROR_GEN_FAILURE : error;
}

class SystemIo final : public DeviceIo {
 public:
  DWORD Open(const wchar_t* path, DWORD access, DWORD share, DWORD disposition, DWORD flags,
             HANDLE& device) override {
    device = CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null.
    return device == INVALID_HANDLE_VALUE ? LastErrorOfFailure() : ERROR_SUCCESS;
  }

  DWORD Control(HANDLE device, DWORD code, void* in, DWORD inBytes, void* out, DWORD outBytes,
                DWORD& bytesReturned) override {
    // Cleared first, so a call that fails early doesn't leave an older count behind.
    bytesReturned = 0;
    const BOOL ok =
        DeviceIoControl(device, code, in, inBytes, out, outBytes, &bytesReturned, nullptr);
    return ok ? ERROR_SUCCESS : LastErrorOfFailure();
  }

  void Close(HANDLE device) override { CloseHandle(device); }
};

}  // namespace

std::shared_ptr<DeviceIo> SystemDeviceIo() {
  return std::make_shared<SystemIo>();
}

}  // namespace kma::platform::win32
