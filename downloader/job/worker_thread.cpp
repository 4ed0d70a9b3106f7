#include "downloader/job/worker_thread.h"

namespace kma {

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread() {
  // The thread runs this object's job and reports through it: it must end first.
  Join();
}

void WorkerThread::Run() {
  // Told on the way out too when EndWorker ends the thread from inside the job.
  struct EndTeller {
    WorkerThread& worker;
    ~EndTeller() {
      if (worker.runEnded) worker.runEnded();
    }
  } teller{*this};
  if (job) job->RunJob();
}

void WorkerThread::AttachJob(DownloadJob* newJob) {
  if (job) job->notifier = nullptr;
  job = newJob;
  if (job) job->notifier = this;
}

void WorkerThread::EnableStart() {
  if (startButton) startButton->Enable(true);
}

void WorkerThread::SetStatusText(const std::string& text) {
  if (statusControl && statusControl->WindowExists()) statusControl->SetText(text);
}

void WorkerThread::SetProgress(std::int32_t position) {
  if (progressControl && progressControl->WindowExists()) {
    if (progressScale) position = progressScale->Map(position);
    progressControl->Send(platform::kProgressSetPosition, static_cast<std::uintptr_t>(position), 0);
  }
}

void WorkerThread::EndWorker() {
  Exit();
}

}  // namespace kma
