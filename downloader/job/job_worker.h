#pragma once
// The worker that runs one download: its thread runs the attached job, and the job's reports
// come to its notifier operations. This base shows nothing; the window's worker (WorkerThread)
// puts the reports on the window's controls, and the command line and the station derive
// workers of their own that take progress as a number and learn the run's end from its events.

#include <optional>

#include "downloader/job/download_job.h"
#include "downloader/job/progress_notifier.h"
#include "downloader/job/start_check.h"
#include "downloader/job/thread_base.h"

namespace kma {

class JobWorker : public ThreadBase, public ProgressNotifier {
 public:
  JobWorker();
  ~JobWorker() override;

  // Runs the attached job; without one, returns at once.
  void Run() override;

  // Detaches the job attached before (its notifier becomes null) and attaches `newJob`, or
  // nothing when it is null.
  void AttachJob(DownloadJob* newJob);

  // Reports that go nowhere: a derived worker shows what it needs.
  void EnableStart() override {}
  void SetStatusText(const std::string&) override {}
  void SetProgress(std::int32_t) override {}
  // Ends the worker's thread from inside the job; every object on the way out is released.
  [[noreturn]] void EndWorker() override;

  DownloadJob* job = nullptr;
  // Maps the job's progress reports onto 0-100 once the start has measured the run (the check
  // before it); unset, the reports pass as they are.
  std::optional<ProgressScale> progressScale;

 protected:
  // A progress report as a display of 0-100 shows it: the end's reports by the end's rule (a
  // failed run's bar stays where the run got to), the others along the run's total.
  std::int32_t Shown(std::int32_t position) {
    if (!progressScale) return position;
    if (const std::optional<bool> done = job ? job->EndReportsDone() : std::nullopt) {
      return progressScale->MapEnd(position, *done);
    }
    return progressScale->Map(position);
  }
};

}  // namespace kma
