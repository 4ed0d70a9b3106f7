#pragma once
// A control of the main window as the worker thread reaches it. The window kit's controls
// implement it; every call returns once the window thread has handled it.

#include <cstdint>
#include <string>

namespace kma::platform {

// The progress bar's set-position message; the position travels as the first parameter.
inline constexpr std::uint32_t kProgressSetPosition = 1026;

class ControlLink {
 public:
  virtual bool WindowExists() const = 0;
  virtual void Enable(bool enabled) = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual std::intptr_t Send(std::uint32_t message, std::uintptr_t first, std::intptr_t second) = 0;

 protected:
  ~ControlLink() = default;
};

}  // namespace kma::platform
