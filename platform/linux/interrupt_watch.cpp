// The signals' handler only writes a byte into a pipe (all a handler may safely do); a thread
// reads the pipe and makes the calls.

#include "platform/interrupt_watch.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

namespace kma::platform {
namespace {

// The constructor and destructor walk this list by index, and before_ keeps each signal's earlier
// action at the same index.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr char kInterruptByte = 'i';
constexpr char kQuitByte = 'q';

// The write end of the one active watch, or -1 when there is none. It is global because a signal
// handler gets no context of its own.
std::atomic<int> pipeWriteEnd{-1};

void OnSignal(int) {
  // write may change errno, and the code the signal broke into may be about to read it.
  const int saved = errno;
  const int fd = pipeWriteEnd.load();
  if (fd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(fd, &kInterruptByte, 1);
  }
  errno = saved;
}

class SignalWatch final : public InterruptWatch {
 public:
  SignalWatch(int readEnd, int writeEnd, std::function<void()> onInterrupt)
      : readEnd_(readEnd), writeEnd_(writeEnd) {
    thread_ = std::thread([this, onInterrupt = std::move(onInterrupt)] {
      char byte = 0;
      while (true) {
        const ssize_t got = ::read(readEnd_, &byte, 1);
        if (got < 0 && errno == EINTR) continue;
        // End of file or a read error ends the thread just as the quit byte does.
        if (got != 1 || byte == kQuitByte) return;
        // Runs on this thread, outside the handler, so it may lock and allocate. It is called once
        // for each byte read, and a call that blocks also holds up the destructor's join.
        onInterrupt();
      }
    });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // System calls that can be restarted resume after the handler instead of failing with EINTR in
    // unrelated code.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &action, &before_[i]);
    }
  }

  // The order matters: the earlier actions come back first, then the handler loses the descriptor,
  // then the quit byte ends the thread, and the pipe is closed only after the join, when nothing
  // reads it any more.
  ~SignalWatch() override {
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
      ::sigaction(kSignals[i], &before_[i], nullptr);
    }
    pipeWriteEnd.store(-1);
    [[maybe_unused]] const ssize_t written = ::write(writeEnd_, &kQuitByte, 1);
    thread_.join();
    ::close(readEnd_);
    ::close(writeEnd_);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

 private:
  int readEnd_;
  int writeEnd_;
  std::thread thread_;
  struct sigaction before_[std::size(kSignals)]{};
};

}  // namespace

std::unique_ptr<InterruptWatch> WatchInterrupts(std::function<void()> onInterrupt,
                                                std::string& error) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    error = "cannot watch for interrupts: " + std::generic_category().message(errno);
    return nullptr;
  }
  // Only the change from -1 to this pipe succeeds, so a second watch is refused while one lives.
  // The write end is published before the constructor installs the handlers, so the first signal
  // already finds it.
  int expected = -1;
  if (!pipeWriteEnd.compare_exchange_strong(expected, ends[1])) {
    ::close(ends[0]);
    ::close(ends[1]);
    error = "interrupts are watched already";
    return nullptr;
  }
  return std::make_unique<SignalWatch>(ends[0], ends[1], std::move(onInterrupt));
}

}  // namespace kma::platform
