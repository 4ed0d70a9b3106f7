#pragma once
// The station window: one tile per player the station has seen, each with its place and chip,
// its step, its own progress bar, the time its run takes and its result in a colour that can be
// read at a distance; across the top the image files every run writes and the counts. It draws
// the station engine, which runs on a thread of its own; a close is refused while runs go on.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "downloader/ui/station_tiles.h"
#include "platform/window_kit.h"
#include "station/station.h"

namespace kma::ui {

struct StationSetup {
  station::StationOptions options;  // the image files, --max, the opener, the history
  // Starts telling `station` of its players (the system's disks or simulated players); false
  // with the reason when it cannot. Called once the window is up.
  std::function<bool(station::Station& station, std::string& error)> startPlayers;
  // Stops telling it; called before the station is dropped.
  std::function<void()> stopPlayers;
  // Why the station cannot start (its image files): the window says so and ends, status 1.
  std::string problem;
  // A failed run also raises a desktop notification (Downloader --no-notify: none).
  bool notifyFailures = true;
};

class StationDlg : public kit::DialogBase {
 public:
  StationDlg(kit::WindowKit& kit, StationSetup setup);
  ~StationDlg() override;

  bool OnInitDialog() override;
  void DoDataExchange() override;
  // Both refuse while runs go on, with the Downloader's message; otherwise the station is asked
  // to end and the window ends once it has.
  void OnOK() override { AskToEnd(); }
  void OnCancel() override { AskToEnd(); }
  void OnDestroy() override;

  // The station's exit status once the window has ended: 0 when every run ended done.
  int Status() const { return status_; }
  // The station's last table and counts, as the window shows them. Window thread.
  const std::vector<station::PlayerRow>& Rows() const { return rows_; }
  const station::Tally& Totals() const { return tally_; }
  // The desktop notifications the system took. Window thread.
  int NotificationsShown() const { return notificationsShown_; }

  kit::StaticText images;
  kit::StaticText counts;
  kit::TileGrid tiles;

 private:
  class Display;

  // Window thread.
  void Update(const station::StationEvent& event, std::vector<station::PlayerRow> rows,
              const station::Tally& tally);
  void Redraw();
  void AskToEnd();
  void StationEnded(int status, const std::string& failure);
  void StopStation();

  StationSetup setup_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<station::Station> station_;
  std::thread thread_;  // runs the station
  std::thread ticker_;  // asks for a redraw every second, for the times of running players
  std::mutex tickMutex_;
  std::condition_variable tickWake_;
  bool tickStop_ = false;
  std::chrono::steady_clock::time_point started_;
  BusyClock busy_;  // window thread: the time runs went on, for the per-hour rate

  // Window thread.
  std::vector<station::PlayerRow> rows_;
  station::Tally tally_;
  std::vector<TileView> shown_;
  std::string countsShown_;
  bool ending_ = false;       // asked to end: the window ends when the station has
  bool refusalOpen_ = false;  // the refusal to close is being shown
  int status_ = 0;
  int notificationsShown_ = 0;
};

}  // namespace kma::ui
