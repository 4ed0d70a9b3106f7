/*
 * Reads the Windows directory into a buffer that grows until the path fits, then converts it to
 * UTF-8.
 */
#include "platform/win32/win32_windows_directory.h"

#include <windows.h>

#include "platform/win32/utf16_text.h"

namespace kma::platform::win32 {

std::optional<std::string> Win32WindowsDirectory::Path() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const UINT length = GetWindowsDirectoryW(path.data(), static_cast<UINT>(path.size()));
    if (length == 0) {
      return std::nullopt;
    }
    // A length that fits leaves out the terminator, so it is strictly less.
    if (length < path.size()) {
      path.resize(length);
      return Narrow(path);
    }
    // Too small: length is the size needed, terminator included.
    path.assign(length, L'\0');
  }
}

}  // namespace kma::platform::win32
