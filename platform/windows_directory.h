#pragma once
// The system's own folder, where setup programs leave files for their uninstall step.

#include <optional>
#include <string>

namespace kma::platform {

class WindowsDirectory {
 public:
  virtual ~WindowsDirectory() = default;

  // The Windows directory as the system reports it, in UTF-8 (no trailing separator unless it
  // is the root of a drive). Nothing when the system reports none.
  virtual std::optional<std::string> Path() = 0;
};

}  // namespace kma::platform
