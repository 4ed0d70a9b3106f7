#pragma once
// The Downloader's window: the device group with the status line and the progress bar, and the
// Start button. It finds the player's drive by itself (a scan when it opens, then the volume
// notices), starts one download per press of Start on a worker thread, and owns the job and
// the worker of each player.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "downloader/job/download_job.h"
#include "downloader/job/download_session.h"
#include "downloader/job/worker_thread.h"
#include "downloader/ui/drive_slots.h"
#include "platform/scsi_device.h"
#include "platform/volumes.h"
#include "platform/window_kit.h"

namespace kma::ui {

// Opens a player's device by the name its drive gives; null and the reason when it cannot.
using DeviceOpener =
    std::function<platform::DeviceHandle(const std::string& name, std::string& error)>;

// What the window reaches the system through.
struct ToolEnvironment {
  platform::Volumes* volumes = nullptr;  // required
  // Null: the window hears of no arrival or removal, only its scan at the start sees drives.
  platform::VolumeNoticeSource* notices = nullptr;
  DeviceOpener openDevice;  // required
  // Where the UI and font files are looked up, in order (the first folder with either is used).
  std::vector<std::string> imageFolders;
  // Makes a listener for each start, with the device name it opens (the history's recorder);
  // may be empty.
  RunListenerMaker listenToRun;
};

inline constexpr kit::Colour kBackgroundColour = 0xF0F0F0;

class CToolDlg : public kit::DialogBase {
 public:
  CToolDlg(kit::WindowKit& kit, const ToolEnvironment& environment,
           kit::DialogBase* parent = nullptr);
  ~CToolDlg() override;

  void DoDataExchange() override;
  bool OnInitDialog() override;
  bool OnCommand(int id) override;
  // Both refuse, with a message, to end the window while a download runs: the player's flash
  // would be left half written.
  void OnOK() override;
  void OnCancel() override;
  void OnSysCommand(std::uint32_t command) override;
  void OnPaint(kit::PaintContext& paint) override;
  kit::Icon OnQueryDragIcon() const { return appIcon; }
  const kit::Brush* OnCtlColor(kit::CtlColorKind kind, kit::Control* control,
                               kit::TextBackground& background) override;
  std::string OnQueryEndSession() override;
  void OnDestroy() override;
  void BindPlayerControls();

  // Player tracking.
  int OnDeviceChange(std::uint32_t event, const kit::DeviceBroadcastHeader* data) override;
  // The lowest of the letters A: to Z: in the mask; the character after 'Z' when there is none.
  static char UnitMaskToLetter(std::uint32_t unitMask);
  void ShowPlayerState(std::int32_t entry, const std::string& text, bool enable);
  std::int32_t FindScanStart();
  void ScanForPlayer();

  // Starting a download.
  void OnStart();
  void StartJob(std::int32_t player);
  bool LocateImageFiles();

  // True while a run of any player goes on: until its end has been told.
  bool DownloadRunning() const;

  // In this order: constructed in it, destroyed the other way round, the workers first, so that
  // no thread outlives the job and the controls it works on.
  kit::PushButton startButton;
  kit::StaticText statusText;
  kit::ProgressBar progressBar;
  kit::GroupBox deviceGroup;
  kit::Icon appIcon;
  std::array<DownloadJob, PLAYER_COUNT> jobs;
  kit::Brush backgroundBrush;
  std::int32_t scanFrom = 0;
  std::array<kit::StaticText*, PLAYER_COUNT> statusControls{};
  std::array<kit::ProgressBar*, PLAYER_COUNT> progressControls{};
  std::array<kit::GroupBox*, PLAYER_COUNT> groupControls{};  // set, never read
  // Each player's last start and its listeners; outlive the workers that run them.
  std::array<std::unique_ptr<DownloadSession>, PLAYER_COUNT> sessions;
  std::array<WorkerThread, PLAYER_COUNT> workers;

 private:
  void ShowMessage(const std::string& text);
  void StartNotices();

  ToolEnvironment environment_;  // the workers never use it
};

// The name a drive's volume device has on Windows: "\\.\G:" for G.
std::string VolumeDeviceName(char letter);

}  // namespace kma::ui
