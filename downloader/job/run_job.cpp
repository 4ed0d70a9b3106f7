// One download from start to end: format, identification, the three images with their backup
// copies, and the reports of every step.

#include <chrono>
#include <thread>

#include "downloader/job/download_job.h"
#include "downloader/job/texts.h"

namespace kma {
namespace {

struct ImageStep {
  std::uint8_t bit;
  const char* transferText;
  const char* backupText;
  int backupEntry;
};

constexpr ImageStep kImpmStep = {kSelectImpm, texts::kStatusTransferImpm, texts::kStatusBackupImpm,
                                 kImpmBackupEntry};
constexpr ImageStep kUitStep = {kSelectUit, texts::kStatusTransferUit, texts::kStatusBackupUit,
                                kUitBackupEntry};
constexpr ImageStep kFontStep = {kSelectFont, texts::kStatusTransferFont, texts::kStatusBackupFont,
                                 kFontBackupEntry};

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

  if (formatFlag) {
    notifier->SetStatusText(texts::kStatusFormatting);
    if (!FormatFlash()) {
      EndRun(texts::kStatusFailed);
      notifier->EndWorker();
    }
  }
  formatFlag = 0;

  if (!IdentifyFlash(deviceHandle)) {
    ShowMessage(texts::kFlashInitError);
    EndRun(texts::kStatusFailed);
    CloseDevice();
    notifier->EnableStart();
    return;
  }

  // The UIT image may start capacity x 128 sectors into its area.
  const std::int32_t uitSectors = capacity * kCapacityUnitSectors;
  const std::int32_t uitBlocks = uitSectors / geometry.sectorsPerBlock;
  const std::int32_t uitOffset = uitSectors % geometry.sectorsPerBlock;
  struct Copy {
    const ImageStep& step;
    std::int32_t areaBlock;
    std::int32_t sectorOffset;
    const char* path;
  };
  const Copy copies[] = {
      {kImpmStep, areaTable[kImpmAreaEntry], 0, impmPath},
      {kUitStep, areaTable[geometry.unitCount] + uitBlocks, uitOffset, uitPath},
      {kFontStep, areaTable[kFontAreaEntry], 0, fontPath},
  };
  for (const Copy& copy : copies) {
    if (!(imageSelection & copy.step.bit)) continue;
    notifier->SetStatusText(copy.step.transferText);
    // A copy that returns (a wrong key) is skipped; the run goes on with the next step.
    DownloadImage(copy.areaBlock, copy.sectorOffset, copy.path, verifyFlag != 0, false);
    if (backupFlag) {
      notifier->SetStatusText(copy.step.backupText);
      DownloadImage(areaTable[copy.step.backupEntry], copy.sectorOffset, copy.path, verifyFlag != 0,
                    true);
    }
  }

  EndRun(texts::kStatusCompleted);
  CloseDevice();
  notifier->EnableStart();
}

}  // namespace kma
