// The console calls its control handler on a thread of its own: the handler makes the call and
// tells the console the event is handled, so the process goes on.

#include "platform/interrupt_watch.h"

#include <windows.h>

#include <mutex>

namespace kma::platform {
namespace {

std::mutex watchMutex;
std::function<void()>* current = nullptr;  // guarded by watchMutex

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  std::lock_guard lock(watchMutex);
  if (!current) return FALSE;
  (*current)();
  return TRUE;
}

class ConsoleWatch final : public InterruptWatch {
 public:
  explicit ConsoleWatch(std::function<void()> onInterrupt) : onInterrupt_(std::move(onInterrupt)) {}
  ~ConsoleWatch() override {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    std::lock_guard lock(watchMutex);
    current = nullptr;
  }
  ConsoleWatch(const ConsoleWatch&) = delete;
  ConsoleWatch& operator=(const ConsoleWatch&) = delete;

  std::function<void()> onInterrupt_;
};

}  // namespace

std::unique_ptr<InterruptWatch> WatchInterrupts(std::function<void()> onInterrupt,
                                                std::string& error) {
  std::lock_guard lock(watchMutex);
  if (current) {
    error = "interrupts are watched already";
    return nullptr;
  }
  auto watch = std::make_unique<ConsoleWatch>(std::move(onInterrupt));
  if (!SetConsoleCtrlHandler(OnConsoleEvent, TRUE)) {
    error = "cannot watch for interrupts (system error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  current = &watch->onInterrupt_;
  return watch;
}

}  // namespace kma::platform
