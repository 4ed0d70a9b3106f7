// The signal handler only writes a byte into a pipe; a thread reads it and calls the handler.

#include "platform/terminal_resizes.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace kma::platform {
namespace {

std::atomic<int> resizePipeWrite{-1};

void OnResize(int) {
  const int saved = errno;
  const int fd = resizePipeWrite.load();
  const char byte = 1;
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

constexpr char kQuit = 0;  // the thread's cue to end

}  // namespace

struct TerminalResizes::State {
  Handler handler;
  int pipe[2] = {-1, -1};
  struct sigaction old {};
  std::thread reader;
  bool watching = false;
};

TerminalResizes::TerminalResizes(Handler handler) : state_(std::make_unique<State>()) {
  state_->handler = std::move(handler);
  // One watcher at a time: the signal has one handler.
  if (resizePipeWrite.load() >= 0 || ::pipe2(state_->pipe, O_CLOEXEC) != 0) return;
  resizePipeWrite.store(state_->pipe[1]);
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
  action.sa_handler = OnResize;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &action, &state_->old);
  state_->watching = true;
}

TerminalResizes::~TerminalResizes() {
  if (state_->watching) sigaction(SIGWINCH, &state_->old, nullptr);
  if (state_->reader.joinable()) {
    resizePipeWrite.store(-1);
    const char quit = kQuit;
    (void)!write(state_->pipe[1], &quit, 1);
    state_->reader.join();
  }
  for (int fd : state_->pipe) {
    if (fd >= 0) close(fd);
  }
}

bool TerminalResizes::Watching() const {
  return state_->watching;
}

}  // namespace kma::platform
