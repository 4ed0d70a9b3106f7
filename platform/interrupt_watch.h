#pragma once
// Ctrl-C and the system's requests to end (Linux: SIGINT, SIGTERM, SIGHUP; Windows: the
// console's Ctrl-C, Ctrl-Break and close) turned into calls on a thread of the watch's own, so
// that a program can refuse them while its work is not done, instead of being ended halfway.

#include <functional>
#include <memory>
#include <string>

namespace kma::platform {

// While it lives, every such request calls the function given to WatchInterrupts, one call at a
// time; destroying it waits for a running call and restores what the requests did before. One
// watch at a time in a process.
class InterruptWatch {
 public:
  virtual ~InterruptWatch() = default;
};

// Null and the reason when the requests cannot be watched (another watch lives).
std::unique_ptr<InterruptWatch> WatchInterrupts(std::function<void()> onInterrupt,
                                                std::string& error);

}  // namespace kma::platform
