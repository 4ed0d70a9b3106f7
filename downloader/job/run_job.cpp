// One download from start to end: format, identification, the three images with their backup
// copies, and the reports of every step.

#include <chrono>
#include <optional>
#include <thread>

#include "downloader/job/check_copies.h"
#include "downloader/job/download_job.h"
#include "downloader/job/texts.h"

namespace kma {
namespace {

// The status text of each copy, by copy index.
constexpr const char* kCopyTexts[kRunCopies] = {
    texts::kStatusTransferImpm, texts::kStatusBackupImpm,   texts::kStatusTransferUit,
    texts::kStatusBackupUit,    texts::kStatusTransferFont, texts::kStatusBackupFont};

// Closes the device whichever way the run ends, also when the worker is ended from inside an
// operation: a failed run must not leave the player's handle open.
class DeviceCloser {
 public:
  explicit DeviceCloser(DownloadJob& job) : job_(job) {}
  ~DeviceCloser() { job_.CloseDevice(); }
  DeviceCloser(const DeviceCloser&) = delete;
  DeviceCloser& operator=(const DeviceCloser&) = delete;

 private:
  DownloadJob& job_;
};

}  // namespace

void DownloadJob::CloseDevice() {
  if (deviceHandle) deviceHandle->Close();
  deviceHandle.reset();
}

void DownloadJob::PauseAtEnd() {
  if (endPauseMilliseconds > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(endPauseMilliseconds));
  }
}

void DownloadJob::EndRun(const char* statusText) {
  notifier->SetProgress(100);
  PauseAtEnd();  // holds the bar at 100 for a moment before the end text
  notifier->SetStatusText(statusText);
  notifier->SetProgress(0);
}

void DownloadJob::RunJob() {
  // Every start attaches a notifier; a job without one has nobody to report to.
  if (!notifier) return;
  DeviceCloser closer(*this);
  progressCounter = 0;
  skippedCopies = 0;

  if (formatFlag) {
    notifier->SetStatusText(texts::kStatusFormatting);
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
    CloseDevice();
    notifier->EnableStart();
    return;
  }

  // The format may have turned blocks bad: the backups are laid out again on the flash as it
  // left them. Then every copy is bounded by the areas the formatted player lists, before any
  // of them is written.
  const bool laidOut = !(formatted && backupFlag) || LocateBackupAreas() == 1;
  std::optional<CopyRefusal> refusal;
  if (laidOut) refusal = CheckCopyBounds(PlannedCopyRows(*this), &areaTable);
  if (!laidOut || refusal) {
    if (refusal) ShowMessage(refusal->text);
    EndRun(texts::kStatusFailed);
    CloseDevice();
    notifier->EnableStart();
    return;
  }

  for (const ImageCopy copy : SelectedCopies(*this)) {
    notifier->SetStatusText(kCopyTexts[copy.Index()]);
    // A copy that returns (a wrong key) is skipped; the run goes on with the next step, and ends
    // as failed: the player lacks that copy.
    if (!DownloadImage(CopyAreaBlock(copy), CopySectorOffset(copy), ImagePath(copy.image),
                       verifyFlag != 0, copy.backup)) {
      skippedCopies |= static_cast<std::uint8_t>(1u << copy.Index());
    }
  }

  EndRun(skippedCopies ? texts::kStatusFailed : texts::kStatusCompleted);
  CloseDevice();
  notifier->EnableStart();
}

}  // namespace kma
