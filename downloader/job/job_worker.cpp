#include "downloader/job/job_worker.h"

namespace kma {

JobWorker::JobWorker() = default;

JobWorker::~JobWorker() {
  // The thread runs this object's job and reports through it: it must end first.
  Join();
}

void JobWorker::Run() {
  if (job) job->RunJob();
}

void JobWorker::AttachJob(DownloadJob* newJob) {
  if (job) job->notifier = nullptr;
  job = newJob;
  if (job) job->notifier = this;
}

void JobWorker::EndWorker() {
  Exit();
}

}  // namespace kma
