// A terminal's size change reaches the handler on the watcher's own thread.

#include "platform/terminal_resizes.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kma::test {
namespace {

TEST(TerminalResizes, EachSizeChangeReachesTheHandlerOnItsOwnThread) {
  std::mutex mutex;
  std::condition_variable told;
  int calls = 0;
  std::thread::id on;
  {
    platform::TerminalResizes resizes([&] {
      std::lock_guard lock(mutex);
      ++calls;
      on = std::this_thread::get_id();
      told.notify_all();
    });
    ASSERT_TRUE(resizes.Watching());
    // The signal has one handler: a second watcher at the same time watches nothing.
    EXPECT_FALSE(platform::TerminalResizes([] {}).Watching());
    for (int expected = 1; expected <= 2; ++expected) {
      ASSERT_EQ(::raise(SIGWINCH), 0);
      std::unique_lock lock(mutex);
      ASSERT_TRUE(told.wait_for(lock, std::chrono::seconds(10), [&] { return calls == expected; }));
    }
    EXPECT_NE(on, std::this_thread::get_id());
  }
  // Gone: the signal is ignored again, as by default, and nobody is called.
  ASSERT_EQ(::raise(SIGWINCH), 0);
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kma::test
