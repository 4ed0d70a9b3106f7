// The signal handler only writes the signal's number into a pipe; a thread reads it and calls
// the handler, where anything may be done.

#include "platform/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace kma::platform {
namespace {

std::atomic<int> signalPipeWrite{-1};

void OnSignal(int number) {
  const int saved = errno;
  const int fd = signalPipeWrite.load();
  const char byte = static_cast<char>(number);
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

constexpr char kQuit = 0;  // no signal has number 0: the thread's cue to end

}  // namespace

struct StopSignals::State {
  Handler handler;
  int pipe[2] = {-1, -1};
  struct sigaction oldInt {};
  struct sigaction oldTerm {};
  struct sigaction oldHup {};
  std::thread reader;
  bool installed = false;
};

StopSignals::StopSignals(Handler handler) : state_(std::make_unique<State>()) {
  state_->handler = std::move(handler);
  if (::pipe2(state_->pipe, O_CLOEXEC) != 0) return;
  signalPipeWrite.store(state_->pipe[1]);
  State* state = state_.get();
  state_->reader = std::thread([state] {
    for (;;) {
      char byte = kQuit;
      const ssize_t got = read(state->pipe[0], &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1 || byte == kQuit) return;
      state->handler();
    }
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &state_->oldInt);
  sigaction(SIGTERM, &action, &state_->oldTerm);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGHUP, &ignore, &state_->oldHup);
  state_->installed = true;
}

StopSignals::~StopSignals() {
  if (state_->installed) {
    sigaction(SIGINT, &state_->oldInt, nullptr);
    sigaction(SIGTERM, &state_->oldTerm, nullptr);
    sigaction(SIGHUP, &state_->oldHup, nullptr);
  }
  if (state_->reader.joinable()) {
    signalPipeWrite.store(-1);
    const char quit = kQuit;
    (void)!write(state_->pipe[1], &quit, 1);
    state_->reader.join();
  }
  for (int fd : state_->pipe) {
    if (fd >= 0) close(fd);
  }
}

bool StopSignals::Installed() const {
  return state_->installed;
}

}  // namespace kma::platform
