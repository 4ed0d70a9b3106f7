#pragma once
// How a running job reports to the window. Every call happens on the worker thread and returns
// once the window has handled it; EndWorker does not return at all.

#include <cstdint>
#include <string>

namespace kma {

class ProgressNotifier {
 public:
  virtual void EnableStart() = 0;
  virtual void SetStatusText(const std::string& text) = 0;
  virtual void SetProgress(std::int32_t position) = 0;  // passed on unclamped
  // Ends the worker thread from inside the calling operation. Callers release what they hold and
  // set their last status text first.
  [[noreturn]] virtual void EndWorker() = 0;

 protected:
  ~ProgressNotifier() = default;  // nothing is destroyed through this interface
};

}  // namespace kma
