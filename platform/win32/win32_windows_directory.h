#pragma once
// The Windows directory from GetWindowsDirectoryW.

#include "platform/windows_directory.h"

namespace kma::platform::win32 {

class Win32WindowsDirectory final : public WindowsDirectory {
 public:
  std::optional<std::string> Path() override;
};

}  // namespace kma::platform::win32
