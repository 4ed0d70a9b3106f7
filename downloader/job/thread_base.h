#pragma once
// A thread object: starts a thread that calls Run, tells whether that thread still runs, and
// lets the thread end itself from deep inside a call chain.

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace kma {

class ThreadBase {
 public:
  ThreadBase();
  // Waits for a thread still running: the objects it works on die with this one.
  virtual ~ThreadBase();
  ThreadBase(const ThreadBase&) = delete;
  ThreadBase& operator=(const ThreadBase&) = delete;

  virtual void Run() = 0;

  // Starts a thread running Run. While one still runs, starts nothing and returns true. False
  // when no thread could be created.
  bool Start();
  // True while the thread last started has not ended.
  bool IsRunning() const;
  // Waits until the thread last started has ended.
  void Join();
  // Ends the calling thread, which must be this object's thread: Run and everything it called
  // stop here, releasing what they hold on the way out.
  [[noreturn]] void Exit();

  std::uint32_t threadId = 0;  // a number for the thread last started; nothing reads it

 protected:
  // Called by Start on the starting thread, right before it creates a new thread: what the new
  // run's state must say from the moment Start returns is set here.
  virtual void Starting() {}

 private:
  static void ThreadEntry(ThreadBase* self, std::shared_ptr<std::atomic<bool>> ended);

  std::thread threadHandle;
  std::shared_ptr<std::atomic<bool>> ended_;
};

}  // namespace kma
