// A press of Start: the image files, the player's device, the job's preparation on the window
// thread, then the run on the player's worker thread.

#include <cstdio>

#include "downloader/job/check_copies.h"
#include "downloader/job/download_settings.h"
#include "downloader/job/prepare_job.h"
#include "downloader/job/texts.h"
#include "downloader/ui/resource_ids.h"
#include "downloader/ui/tool_dlg.h"

namespace kma::ui {

std::string VolumeDeviceName(char letter) {
  return std::string("\\\\.\\") + letter + ':';
}

bool CToolDlg::LocateImageFiles() {
  // The message boxes keep their texts; the folders looked in go to standard error.
  return kma::LocateImageFiles(
      downloadSettings, environment_.imageFolders,
      [this](const std::string& text) { ShowMessage(text); },
      [](const std::string& text) { std::fprintf(stderr, "Downloader: %s\n", text.c_str()); });
}

void CToolDlg::OnStart() {
  if (!LocateImageFiles()) return;
  const int players = statusControls[0]->IsEnabled() ? 1 : 0;
  startButton.Enable(false);
  for (int player = 0; player < players; ++player) StartJob(player);
}

void CToolDlg::StartJob(std::int32_t player) {
  WorkerThread& worker = workers[player];
  // The player can be pulled out and plugged in again while its last run goes on. Its job and
  // device are the worker's until the run ends: refuse, and let the operator press again.
  if (worker.IsRunning()) {
    ShowMessage(Kit().LoadString(IDS_STILL_RUNNING));
    startButton.Enable(true);
    return;
  }

  const char letter = driveSlots[player].letter;
  std::string name = environment_.volumes->DevicePath(letter);
  if (name.empty()) name = VolumeDeviceName(letter);
  std::string reason;
  platform::DeviceHandle device = environment_.openDevice(name, reason);
  if (!device) {
    // The system's reason (missing rights, for one) on a line of its own.
    std::string text = Kit().LoadString(IDS_OPEN_FAILED);
    if (!reason.empty()) text += "\n" + reason;
    ShowMessage(text);
    return;
  }

  DownloadJob& job = jobs[player];
  // Whoever listened to the last run's events (its record) has had its end: this run gets its
  // own listeners.
  job.events = nullptr;
  std::shared_ptr<kit::WindowLink> link = Window()->Link();
  job.showMessage = [link](const std::string& text) { link->MessageBox(text); };
  switch (PrepareJob(job, downloadSettings, device)) {
    case PrepareResult::Ready:
      break;
    case PrepareResult::PathTooLong:
      // Nothing was sent to the player: as with a missing file, Start stays available.
      device->Close();
      ShowMessage(kPathTooLongText);
      startButton.Enable(true);
      return;
    case PrepareResult::NotIdentified:
      // The message is shown; the handle is of no further use. The start is a run that failed
      // at identification: whoever watches runs hears of it, and of its end once it is closed.
      if (environment_.runStarting) environment_.runStarting(job, name);
      job.EndBeforeRun();
      device->Close();
      statusControls[player]->SetText(texts::kStatusFailed);
      return;
  }

  // Every copy is checked before the format: a file the run would fail on stops the start while
  // the player is still as it was.
  const CopyCheck check = CheckSelectedCopies(job);
  if (!check.Passes()) {
    job.CloseDevice();
    device->Close();
    ShowMessage(check.message);
    startButton.Enable(true);
    return;
  }

  worker.progressScale = ProgressScale(check.progressTotal);
  worker.progressControl = progressControls[player];
  worker.statusControl = statusControls[player];
  worker.startButton = &startButton;
  worker.AttachJob(&job);
  // A box that refused to close the window while the run went on has had its answer.
  worker.runEnded = [link] { link->CloseMessageBoxes(); };
  if (environment_.runStarting) environment_.runStarting(job, name);
  if (!worker.Start()) job.CloseDevice();
}

}  // namespace kma::ui
