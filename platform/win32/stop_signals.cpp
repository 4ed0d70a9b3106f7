// The console calls its control handler on a thread of its own, where the handler may do
// anything: Ctrl-C and Ctrl-Break are passed on. A closed console window ends the process after
// the handler returns whatever it does; it is left to the system, as SIGHUP is ignored on Linux.

#include "platform/stop_signals.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace kma::platform {
namespace {

std::atomic<StopSignals::State*> current{nullptr};

}  // namespace

struct StopSignals::State {
  Handler handler;
  std::mutex calls;
  bool installed = false;
};

namespace {

BOOL WINAPI OnControl(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  StopSignals::State* state = current.load();
  if (!state) return FALSE;
  std::lock_guard<std::mutex> lock(state->calls);
  state->handler();
  return TRUE;
}

}  // namespace

StopSignals::StopSignals(Handler handler) : state_(std::make_unique<State>()) {
  state_->handler = std::move(handler);
  current.store(state_.get());
  state_->installed = SetConsoleCtrlHandler(OnControl, TRUE) != 0;
}

StopSignals::~StopSignals() {
  if (state_->installed) SetConsoleCtrlHandler(OnControl, FALSE);
  current.store(nullptr);
  // A call already running finishes before the state goes.
  std::lock_guard<std::mutex> lock(state_->calls);
}

bool StopSignals::Installed() const {
  return state_->installed;
}

}  // namespace kma::platform
