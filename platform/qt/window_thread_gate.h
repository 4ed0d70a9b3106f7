#pragma once
// How other threads reach one window on the window thread: a call that waits until the window
// thread has run it, or a posted one that does not wait. When the window ends the gate closes:
// callers still waiting are let go, later calls do nothing, and nothing queued runs any more.

#include <QObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kma::qt {

class WindowThreadGate : public std::enable_shared_from_this<WindowThreadGate> {
 public:
  // Made on the window thread.
  static std::shared_ptr<WindowThreadGate> Open();
  ~WindowThreadGate();
  WindowThreadGate(const WindowThreadGate&) = delete;
  WindowThreadGate& operator=(const WindowThreadGate&) = delete;

  bool IsOpen() const;
  bool OnWindowThread() const { return std::this_thread::get_id() == windowThread_; }

  // Runs `work` on the window thread and returns once it has run: at once on the window thread
  // itself, otherwise as a queued call. False, without running it, when the gate is closed or
  // closes first.
  bool Call(const std::function<void()>& work);
  // Queues `work` for the window thread and returns at once; it is dropped when the gate
  // closes before its turn.
  void Post(std::function<void()> work);
  // Window thread.
  void Close();

 private:
  WindowThreadGate();

  struct PendingCall {
    bool done = false;
  };

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  bool open_ = true;
  const std::thread::id windowThread_;
  // Lives on the window thread; queued calls are delivered to it. Released once, when the gate
  // closes (or with the gate when it was never closed).
  QObject* receiver_;
};

}  // namespace kma::qt
