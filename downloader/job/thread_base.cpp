#include "downloader/job/thread_base.h"

#include <system_error>

namespace kma {
namespace {

// Thrown by Exit and caught only by the thread entry, so that every object on the way out is
// destroyed properly.
struct ThreadExit {};

std::uint32_t NextThreadNumber() {
  static std::atomic<std::uint32_t> next{1};
  return next++;
}

}  // namespace

ThreadBase::ThreadBase() = default;

ThreadBase::~ThreadBase() {
  Join();
}

void ThreadBase::ThreadEntry(ThreadBase* self, std::shared_ptr<std::atomic<bool>> ended) {
  if (self) {
    try {
      self->Run();
    } catch (const ThreadExit&) {
      // Ended from inside Run on purpose.
    }
  }
  ended->store(true);
}

bool ThreadBase::Start() {
  if (IsRunning()) return true;
  if (threadHandle.joinable()) threadHandle.join();  // ended already: returns at once
  auto ended = std::make_shared<std::atomic<bool>>(false);
  Starting();
  try {
    threadHandle = std::thread(&ThreadBase::ThreadEntry, this, ended);
  } catch (const std::system_error&) {
    return false;
  }
  ended_ = std::move(ended);
  threadId = NextThreadNumber();
  return true;
}

bool ThreadBase::IsRunning() const {
  return threadHandle.joinable() && ended_ && !ended_->load();
}

void ThreadBase::Join() {
  if (threadHandle.joinable() && threadHandle.get_id() != std::this_thread::get_id()) {
    threadHandle.join();
  }
}

void ThreadBase::Exit() {
  throw ThreadExit{};
}

}  // namespace kma
