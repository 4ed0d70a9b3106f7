#pragma once
// The worker that runs one download: its thread runs the attached job, and its notifier
// operations act on the main window's Start button, status text and progress bar.

#include <functional>
#include <optional>

#include "downloader/job/check_copies.h"
#include "downloader/job/download_job.h"
#include "downloader/job/progress_notifier.h"
#include "downloader/job/thread_base.h"
#include "platform/control_link.h"

namespace kma {

class WorkerThread : public ThreadBase, public ProgressNotifier {
 public:
  WorkerThread();
  ~WorkerThread() override;

  // Runs the attached job; without one, returns at once.
  void Run() override;

  // Detaches the job attached before (its notifier becomes null) and attaches `newJob`, or
  // nothing when it is null.
  void AttachJob(DownloadJob* newJob);

  void EnableStart() override;
  void SetStatusText(const std::string& text) override;
  void SetProgress(std::int32_t position) override;
  [[noreturn]] void EndWorker() override;

  platform::ControlLink* startButton = nullptr;
  platform::ControlLink* statusControl = nullptr;
  platform::ControlLink* progressControl = nullptr;
  DownloadJob* job = nullptr;
  // Called on the worker when a run ends, however it ends (EndWorker included); may be empty.
  std::function<void()> runEnded;
  // Maps the job's progress reports onto the bar's 0-100 once the start has measured the run
  // (the check before it); unset, the reports pass to the bar as they are.
  std::optional<ProgressScale> progressScale;
};

}  // namespace kma
