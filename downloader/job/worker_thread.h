#pragma once
// The window's worker: runs one download as every worker does, and alone puts the reports on
// the main window's Start button, status text and progress bar.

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

  platform::ControlLink* startButton = nullptr;
  platform::ControlLink* statusControl = nullptr;
  platform::ControlLink* progressControl = nullptr;
  // Called on the worker when a run ends, however it ends (EndWorker included); may be empty.
  std::function<void()> runEnded;
};

}  // namespace kma
