// A press of Start: the image files, the player's device, the job's preparation on the window
// thread, then the run on the player's worker thread.

#include <cstdio>

#include "downloader/job/download_session.h"
#include "downloader/job/download_settings.h"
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
  DownloadJob& job = jobs[player];
  std::shared_ptr<kit::WindowLink> link = Window()->Link();
  job.showMessage = [link](const std::string& text) { link->MessageBox(text); };
  // Each start has a session of its own: the last run's listeners (its record) have had its end.
  sessions[player] = std::make_unique<DownloadSession>(job);
  DownloadSession& session = *sessions[player];
  if (environment_.listenToRun)
    session.Record(environment_.listenToRun(RunPlace{name, {}, {}, {}}));
  const StartResult start = session.Prepare(downloadSettings, [this, &name](std::string& reason) {
    return environment_.openDevice(name, reason);
  });
  switch (start.end) {
    case StartEnd::Ready:
    case StartEnd::NoThread:
      break;
    case StartEnd::PathTooLong:
      // Nothing was sent to the player: as with a missing file, Start stays available.
      ShowMessage(start.reason);
      startButton.Enable(true);
      return;
    case StartEnd::OpenFailed: {
      // The system's reason (missing rights, for one) on a line of its own.
      std::string text = Kit().LoadString(IDS_OPEN_FAILED);
      if (!start.reason.empty()) text += "\n" + start.reason;
      ShowMessage(text);
      return;
    }
    case StartEnd::NotIdentified:
      // The message is shown; the start was a run that failed, and its end has been told.
      statusControls[player]->SetText(texts::kStatusFailed);
      return;
    case StartEnd::CopyRefused:
      // A file the run would fail on: the player is still as it was.
      ShowMessage(start.reason);
      startButton.Enable(true);
      return;
    case StartEnd::ChipRefused:
      // The window writes every chip it knows; nothing was written.
      startButton.Enable(true);
      return;
  }

  worker.progressControl = progressControls[player];
  worker.statusControl = statusControls[player];
  worker.startButton = &startButton;
  // A box that refused to close the window while the run went on has had its answer.
  worker.runEnded = [link] { link->CloseMessageBoxes(); };
  session.Start(worker);
}

}  // namespace kma::ui
