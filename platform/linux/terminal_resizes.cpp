// SIGWINCH through a signal pipe.

#include "platform/terminal_resizes.h"

#include <signal.h>

#include "platform/linux/signal_pipe.h"

namespace kma::platform {

struct TerminalResizes::State {
  std::unique_ptr<SignalPipe> signals;
};

TerminalResizes::TerminalResizes(Handler handler) : state_(std::make_unique<State>()) {
  // The handler runs on the signal pipe's thread, not on the one that made this object, so what it
  // touches must allow for that.
  state_->signals = std::make_unique<SignalPipe>(
      std::initializer_list<int>{SIGWINCH}, [handler = std::move(handler)](int) { handler(); });
}

// Destroying state_ destroys the pipe, which restores SIGWINCH's former handling.
TerminalResizes::~TerminalResizes() = default;

bool TerminalResizes::Watching() const {
  return state_->signals->Installed();
}

}  // namespace kma::platform
