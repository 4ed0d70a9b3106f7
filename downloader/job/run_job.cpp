// One download from start to end: format, identification, the three images with their backup
// copies, and the reports of every step.

#include <chrono>
#include <optional>
#include <thread>

#include "downloader/job/download_job.h"
#include "downloader/job/run_copies.h"
#include "downloader/job/run_events.h"
#include "downloader/job/start_check.h"
#include "downloader/job/texts.h"

namespace kma {

// Closes the device and tells the run's end whichever way the run ends, also when the worker is
// ended from inside an operation: a failed run must not leave the player's handle open, and its
// end is told once the device (and a simulated player's flash file) is closed.
class DownloadJob::RunEnding {
 public:
  explicit RunEnding(DownloadJob& job) : job_(job) {}
  // Unless the run told its end itself, its worker was ended from inside an operation.
  ~RunEnding() { Close(RunEnd::Aborted); }
  RunEnding(const RunEnding&) = delete;
  RunEnding& operator=(const RunEnding&) = delete;

  // Closes the device and tells the end, the first time only.
  void Close(RunEnd end) {
    if (told_) return;
    told_ = true;
    job_.CloseDevice();
    job_.TellRunEnded(end);
  }

 private:
  DownloadJob& job_;
  bool told_ = false;
};

const char* RunEndName(RunEnd end) {
  switch (end) {
    case RunEnd::Done:
      return "done";
    case RunEnd::Failed:
      return "failed";
    case RunEnd::Aborted:
      return "ended";
    case RunEnd::Interrupted:
      return "interrupted";
  }
  return "?";
}

void DownloadJob::CloseDevice() {
  if (deviceHandle) {
    deviceHandle->Close();
    closeError_ = deviceHandle->CloseError();
  }
  deviceHandle.reset();
}

void DownloadJob::TellRunEnded(RunEnd end) {
  if (!events) return;
  RunOutcome outcome;
  // A stop request makes the run fail at its next request: that failure is the stop's.
  outcome.end = stopRequested.load() && end != RunEnd::Done ? RunEnd::Interrupted : end;
  // So does a player that went away: its requests failed from then on.
  if (playerLeft.load() && outcome.end != RunEnd::Done && outcome.end != RunEnd::Interrupted) {
    outcome.cause = RunCause::PulledOut;
  }
  for (const CopyRow& row : kCopyTable) {
    outcome.areas[static_cast<std::size_t>(row.copy.Index())] =
        ListedAreaBlock(row, geometry, areaTable);
  }
  outcome.skippedCopies = skippedCopies;
  outcome.message = lastMessage_;
  outcome.closeError = closeError_;
  outcome.requests = requestsSent;
  events->RunEnded(outcome);
}

void DownloadJob::EndBeforeRun() {
  closeError_.clear();
  skippedCopies = 0;
  CloseDevice();
  TellRunEnded(RunEnd::Failed);
}

void DownloadJob::PauseAtEnd() {
  if (endPauseMilliseconds > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(endPauseMilliseconds));
  }
}

void DownloadJob::EndRun(const char* statusText) {
  endReportsDone_ = statusText == texts::kStatusCompleted;
  notifier->SetProgress(100);
  PauseAtEnd();  // holds the bar at 100 for a moment before the end text
  notifier->SetStatusText(statusText);
  notifier->SetProgress(0);
}

void DownloadJob::RunJob() {
  // Every start attaches a notifier; a job without one has nobody to report to.
  if (!notifier) return;
  progressCounter = 0;
  endReportsDone_.reset();
  skippedCopies = 0;
  closeError_.clear();
  currentCopy_.reset();
  RunEnding ending(*this);

  if (formatFlag) {
    notifier->SetStatusText(texts::kStatusFormatting);
    if (events) events->FormatStarted();
    if (!FormatFlash()) {
      EndRun(texts::kStatusFailed);
      notifier->EndWorker();
    }
  }
  const bool formatted = formatFlag != 0;
  formatFlag = 0;

  if (!IdentifyFlash(deviceHandle)) {
    ShowMessage(texts::kFlashInitError);
    EndRun(texts::kStatusFailed);
    ending.Close(RunEnd::Failed);
    notifier->EnableStart();
    return;
  }
  if (events) events->Identified(identity);

  // The format may have turned blocks bad: the backups are laid out again on the flash as it
  // left them. Then every copy is bounded by the areas the formatted player lists, before any
  // of them is written.
  const bool laidOut = !(formatted && backupFlag) || LocateBackupAreas() == 1;
  std::optional<CopyRefusal> refusal;
  if (laidOut) refusal = CheckCopyBounds(PlannedCopyRows(*this), &areaTable);
  if (!laidOut || refusal) {
    if (refusal) ShowMessage(refusal->text);
    EndRun(texts::kStatusFailed);
    ending.Close(RunEnd::Failed);
    notifier->EnableStart();
    return;
  }

  for (const ImageCopy copy : SelectedCopies(*this)) {
    notifier->SetStatusText(CopyRowOf(copy).statusText);
    if (events) events->CopyStarted(copy);
    currentCopy_ = copy;
    // A copy that returns (a wrong key) is skipped; the run goes on with the next step, and ends
    // as failed: the player lacks that copy.
    if (!DownloadImage(CopyAreaBlock(copy), CopySectorOffset(copy), ImagePath(copy.image),
                       verifyFlag != 0, copy.backup)) {
      skippedCopies |= static_cast<std::uint8_t>(1u << copy.Index());
    }
    currentCopy_.reset();
  }

  EndRun(skippedCopies ? texts::kStatusFailed : texts::kStatusCompleted);
  ending.Close(skippedCopies ? RunEnd::Failed : RunEnd::Done);
  notifier->EnableStart();
}

}  // namespace kma
