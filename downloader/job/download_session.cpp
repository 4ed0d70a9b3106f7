#include "downloader/job/download_session.h"

#include <algorithm>

#include "downloader/job/prepare_job.h"
#include "downloader/job/run_copies.h"
#include "downloader/job/start_check.h"

namespace kma {

const char* StartEndName(StartEnd end) {
  switch (end) {
    case StartEnd::Ready:
      return "ready";
    case StartEnd::PathTooLong:
      return "path-too-long";
    case StartEnd::OpenFailed:
      return "open-failed";
    case StartEnd::NotIdentified:
      return "not-identified";
    case StartEnd::CopyRefused:
      return "refused";
    case StartEnd::ChipRefused:
      return "chip-refused";
    case StartEnd::NoThread:
      return "thread-failed";
  }
  return "?";
}

RunPlan PlanOf(const DownloadSettings& settings) {
  RunPlan plan;
  for (const CopyRow& row : kCopyTable) {
    if (!row.copy.backup || settings.backupFlag) plan.copies.push_back(row.copy);
  }
  plan.paths = {settings.impmPath, settings.uitPath, settings.fontPath};
  plan.format = settings.formatFlag;
  plan.verify = settings.verifyFlag;
  return plan;
}

DownloadSession::DownloadSession(DownloadJob& job) : job_(job) {
  job_.events = &listeners_;
  // A new start: what was said of the job's last run is not said of this one. Said from here on
  // (also before Prepare, from another thread), it holds for this start's run.
  job_.stopRequested = false;
  job_.playerLeft = false;
}

DownloadSession::~DownloadSession() {
  if (job_.events == &listeners_) job_.events = nullptr;
}

StartResult DownloadSession::Prepare(const DownloadSettings& settings, const OpenPlayer& open) {
  start_ = StartResult{};
  start_.plan = PlanOf(settings);
  job_.events = &listeners_;
  job_.identity = ChipIdentity{};

  platform::DeviceHandle device = open(start_.reason);
  if (!device) {
    start_.end = StartEnd::OpenFailed;
    return start_;
  }
  // Nothing is sent to the player for a path the job cannot hold.
  for (const std::string* path : {&settings.impmPath, &settings.uitPath, &settings.fontPath}) {
    if (PathCharacters(*path) > kLongestJobPath || path->size() >= kJobPathBytes) {
      device->Close();
      start_.end = StartEnd::PathTooLong;
      start_.reason = kPathTooLongText;
      return start_;
    }
  }

  listeners_.RunStarting(start_.plan);
  switch (PrepareJob(job_, settings, device)) {
    case PrepareResult::Ready:
      break;
    case PrepareResult::PathTooLong:  // checked above
      device->Close();
      start_.end = StartEnd::PathTooLong;
      start_.reason = kPathTooLongText;
      return start_;
    case PrepareResult::NotIdentified:
      // The player was asked and did not answer as one: a run that failed, told as such once
      // its device is closed.
      start_.end = StartEnd::NotIdentified;
      start_.identity = job_.identity;
      start_.reason = job_.LastMessage();
      job_.EndBeforeRun();
      device->Close();
      return start_;
  }
  start_.identity = job_.identity;
  listeners_.Identified(job_.identity);
  if (!allowedChips_.empty() && std::find(allowedChips_.begin(), allowedChips_.end(),
                                          job_.identity.DeviceCode()) == allowedChips_.end()) {
    job_.CloseDevice();
    device->Close();
    start_.end = StartEnd::ChipRefused;
    return start_;
  }

  // Every copy is checked before the format: a file the run would fail on stops the start while
  // the player is still as it was.
  const CopyCheck check = CheckSelectedCopies(job_);
  if (!check.Passes()) {
    job_.CloseDevice();
    device->Close();
    start_.end = StartEnd::CopyRefused;
    start_.copy = check.refused;
    start_.path = check.path;
    start_.reason = check.message;
    return start_;
  }
  start_.plan.copies = SelectedCopies(job_);
  start_.progressTotal = check.progressTotal;
  start_.copyRequests = PlannedCopyRequests(job_);
  return start_;
}

void DownloadSession::Attach(JobWorker& worker) {
  worker.progressScale = ProgressScale(start_.progressTotal);
  worker.AttachJob(&job_);
}

StartEnd DownloadSession::Start(JobWorker& worker) {
  Attach(worker);
  if (worker.Start()) return StartEnd::Ready;
  job_.CloseDevice();
  start_.end = StartEnd::NoThread;
  return start_.end;
}

}  // namespace kma
