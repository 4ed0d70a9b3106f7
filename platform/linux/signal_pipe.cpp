/*
 * Carries signals from the signal handler to an ordinary thread, one byte per signal. The
 * constructor starts the thread before it installs the handlers; the destructor puts the old
 * handling back, ends the thread, then closes the pipe. The static table pipeOf links a signal
 * number to its one owner.
 */
#include "platform/linux/signal_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

namespace kma::platform {
namespace {

constexpr int kSignals = 65;  // numbers 1 to 64
// For each signal taken over, the pipe's write end plus one; 0 (as a static starts) for none.
std::atomic<int> pipeOf[kSignals];

void OnSignal(int number) {
  // write may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const int fd = number > 0 && number < kSignals ? pipeOf[number].load() - 1 : -1;
  const char byte = static_cast<char>(number);
  if (fd >= 0) (void)!write(fd, &byte, 1);
  errno = saved;
}

constexpr char kQuit = 0;  // no signal has number 0: the thread's cue to end

}  // namespace

struct SignalPipe::State {
  Handler handler;
  int pipe[2] = {-1, -1};
  std::vector<std::pair<int, struct sigaction>> former;
  std::thread reader;
};

SignalPipe::SignalPipe(std::initializer_list<int> signals, Handler handler)
    : state_(std::make_unique<State>()) {
  state_->handler = std::move(handler);
  for (const int number : signals) {
    // Returning before anything is installed leaves former empty, which is how Installed tells
    // failure.
    if (number <= 0 || number >= kSignals || pipeOf[number].load() != 0) return;
  }
  if (::pipe2(state_->pipe, O_CLOEXEC) != 0) return;
  State* state = state_.get();
  state_->reader = std::thread([state] {
    for (;;) {
      char byte = kQuit;
      const ssize_t got = read(state->pipe[0], &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got != 1 || byte == kQuit) return;
      state->handler(byte);
    }
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : signals) {
    // Stored before the handler is installed, so the first signal finds its pipe; descriptor 5 is
    // kept as 6.
    pipeOf[number].store(state_->pipe[1] + 1);
    struct sigaction former {};
    sigaction(number, &action, &former);
    state_->former.emplace_back(number, former);
  }
}

SignalPipe::~SignalPipe() {
  for (const auto& [number, former] : state_->former) {
    sigaction(number, &former, nullptr);
    pipeOf[number].store(0);
  }
  // The quit byte queues behind signals already written, so the handler still gets those. The
  // handler must not destroy this object: a thread cannot join itself.
  if (state_->reader.joinable()) {
    const char quit = kQuit;
    (void)!write(state_->pipe[1], &quit, 1);
    state_->reader.join();
  }
  for (int fd : state_->pipe) {
    if (fd >= 0) close(fd);
  }
}

bool SignalPipe::Installed() const {
  return !state_->former.empty();
}

}  // namespace kma::platform
