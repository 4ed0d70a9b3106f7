// SIGINT and SIGTERM through a signal pipe; SIGHUP ignored meanwhile.

#include "platform/stop_signals.h"

#include <signal.h>

#include "platform/linux/signal_pipe.h"

namespace kma::platform {

struct StopSignals::State {
  std::unique_ptr<SignalPipe> signals;
  struct sigaction oldHup {};
};

StopSignals::StopSignals(Handler handler) : state_(std::make_unique<State>()) {
  state_->signals =
      std::make_unique<SignalPipe>(std::initializer_list<int>{SIGINT, SIGTERM},
                                   [handler = std::move(handler)](int) { handler(); });
  // Without the pipe SIGHUP is left alone too, so oldHup holds nothing that the destructor could
  // restore.
  if (!state_->signals->Installed()) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGHUP, &ignore, &state_->oldHup);
}

StopSignals::~StopSignals() {
  // state_ still exists here, so Installed can be asked; SIGINT and SIGTERM get their old handling
  // back afterwards, when state_ destroys the pipe.
  if (Installed()) sigaction(SIGHUP, &state_->oldHup, nullptr);
}

bool StopSignals::Installed() const {
  return state_->signals->Installed();
}

}  // namespace kma::platform
