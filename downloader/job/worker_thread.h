#pragma once
// The window's worker: runs one download as every worker does, and alone puts the reports on
// the main window's Start button, status text and progress bar.

#include <atomic>
#include <functional>

#include "downloader/job/job_worker.h"
#include "platform/control_link.h"

namespace kma {

class WorkerThread : public JobWorker {
 public:
  WorkerThread();
  ~WorkerThread() override;

  // Runs the job, then tells runEnded, however the run ends (EndWorker included).
  void Run() override;
  void EnableStart() override;
  void SetStatusText(const std::string& text) override;
  void SetProgress(std::int32_t position) override;
  // True from the start of a run until it ends: false once Start is enabled again or runEnded
  // is being told, while the thread may still be on its way out. What a close of the window
  // waits for.
  bool RunGoesOn() const { return !runOver_ && IsRunning(); }

  platform::ControlLink* startButton = nullptr;
  platform::ControlLink* statusControl = nullptr;
  platform::ControlLink* progressControl = nullptr;
  // Called on the worker when a run ends, however it ends (EndWorker included); may be empty.
  std::function<void()> runEnded;

 protected:
  // A new run goes on from the moment Start returns, on the window thread, before the new
  // thread has run a single step: a close in between must see it.
  void Starting() override { runOver_ = false; }

 private:
  std::atomic<bool> runOver_{false};
};

}  // namespace kma
