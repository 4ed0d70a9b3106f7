#pragma once
// Everything the Remover reaches the system through. The program fills it with the Win32 back
// ends; tests fill it with doubles.

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/device_list.h"
#include "platform/profile_reader.h"
#include "platform/registry.h"
#include "platform/windows_directory.h"

namespace kma::remover {

// A zero-filled buffer of size bytes, or null when memory is short.
using BufferSource = std::function<std::unique_ptr<std::byte[]>(std::size_t size)>;

// The program's buffer source: the free store, without throwing.
std::unique_ptr<std::byte[]> AllocateZeroed(std::size_t size);

struct RemoverSystem {
  platform::WindowsDirectory& windowsDirectory;
  platform::ProfileReader& profile;
  platform::DeviceManager& devices;
  platform::MachineRegistry& registry;
  // Writes text to standard output as it is.
  std::function<void(std::string_view text)> writeOutput;
  // Shows text in a message box with no owner, an empty caption and an OK button, and returns
  // once it is dismissed.
  std::function<void(std::string_view text)> showMessage;
  BufferSource allocate = AllocateZeroed;
};

}  // namespace kma::remover
