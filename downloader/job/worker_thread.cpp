#include "downloader/job/worker_thread.h"

namespace kma {

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
  // The thread reports to this object's controls: it must end first.
  Join();
}

void WorkerThread::Run() {
  // Told on the way out too when EndWorker ends the thread from inside the job.
  struct EndTeller {
    WorkerThread& worker;
    ~EndTeller() {
      worker.runOver_ = true;
      if (worker.runEnded) worker.runEnded();
    }
  } teller{*this};
  JobWorker::Run();
}

void WorkerThread::EnableStart() {
  // Start comes back at the run's end: from here on the run no longer holds the window.
  runOver_ = true;
  if (startButton) startButton->Enable(true);
}

void WorkerThread::SetStatusText(const std::string& text) {
  if (statusControl && statusControl->WindowExists()) statusControl->SetText(text);
}

void WorkerThread::SetProgress(std::int32_t position) {
  if (progressControl && progressControl->WindowExists()) {
    progressControl->Send(platform::kProgressSetPosition,
                          static_cast<std::uintptr_t>(Shown(position)), 0);
  }
}

}  // namespace kma
