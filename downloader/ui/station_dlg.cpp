#include "downloader/ui/station_dlg.h"

#include <cstdio>

#include "downloader/ui/resource_ids.h"
#include "station/station_images.h"

namespace kma::ui {

// Hands what the station tells, on the station's thread, to the window thread.
class StationDlg::Display final : public station::StationDisplay {
 public:
  Display(StationDlg& dialog, std::shared_ptr<kit::WindowLink> link)
      : dialog_(dialog), link_(std::move(link)) {}

  void Show(const station::StationEvent& event, const std::vector<station::PlayerRow>& rows,
            const station::Tally& tally) override {
    // Event, rows and tally are captured by value, because the posted call runs later on another
    // thread.
    link_->Post(
        [this, event, rows, tally]() mutable { dialog_.Update(event, std::move(rows), tally); });
  }

  kit::WindowLink& Link() { return *link_; }

 private:
  StationDlg& dialog_;
  std::shared_ptr<kit::WindowLink> link_;
};

StationDlg::StationDlg(kit::WindowKit& kit, StationSetup setup)
    : kit::DialogBase(kit, IDD_STATION_DIALOG), setup_(std::move(setup)) {
  // Start time and redraws both read this clock, so a setup that brings its own must set it before
  // the dialog is built.
  if (!setup_.options.clock) setup_.options.clock = [] { return std::chrono::steady_clock::now(); };
}

StationDlg::~StationDlg() {
  StopStation();
}

void StationDlg::DoDataExchange() {
  BindControl(IDC_STATION_IMAGES, images);
  BindControl(IDC_STATION_COUNTS, counts);
  BindControl(IDC_STATION_TILES, tiles);
}

bool StationDlg::OnInitDialog() {
  kit::DialogBase::OnInitDialog();
  if (const kit::Icon icon = Kit().LoadIcon(IDR_MAINFRAME)) {
    Window()->SetIcon(icon, true);
    Window()->SetIcon(icon, false);
  }
  if (!setup_.problem.empty()) {
    status_ = 1;
    Window()->Link()->MessageBox(setup_.problem);
    EndDialog(kit::kIdCancel);
    return true;
  }
  std::string header = ImageFilesText(station::SummariseImageFiles(setup_.options.settings));
  if (setup_.options.recipe) header += "\n" + RecipeText(*setup_.options.recipe);
  images.SetText(header);
  started_ = setup_.options.clock();
  Redraw();

  std::shared_ptr<kit::WindowLink> link = Window()->Link();
  display_ = std::make_unique<Display>(*this, link);
  station_ = std::make_unique<station::Station>(setup_.options, *display_);
  std::string error;
  if (setup_.startPlayers && !setup_.startPlayers(*station_, error)) {
    // Without players the station has nothing to do: it says why and ends.
    station_->SourceFailed(error);
  }
  thread_ = std::thread([this, link] {
    const int status = station_->Run();
    const std::string failure = station_->FailureText();
    link->Post([this, status, failure] { StationEnded(status, failure); });
  });
  ticker_ = std::thread([this, link] {
    std::unique_lock lock(tickMutex_);
    while (!tickWake_.wait_for(lock, std::chrono::seconds(1), [this] { return tickStop_; })) {
      link->Post([this] { Redraw(); });
    }
  });
  return true;
}

void StationDlg::Update(const station::StationEvent& event, std::vector<station::PlayerRow> rows,
                        const station::Tally& tally) {
  rows_ = std::move(rows);
  tally_ = tally;
  if (event.kind == station::StationEvent::Ended && event.line >= 0 &&
      event.line < static_cast<int>(rows_.size()) &&
      rows_[static_cast<std::size_t>(event.line)].state == station::PlayerState::Failed &&
      setup_.notifyFailures && Window()) {
    // A failure must not be missed, also while the window is behind another or minimised.
    const station::PlayerRow& row = rows_[static_cast<std::size_t>(event.line)];
    const TileView view = DescribeTile(row, setup_.options.clock());
    if (Window()->Notify("写入失败：" + row.name, view.accessibleName + "\n" + view.hint)) {
      ++notificationsShown_;
    }
  }
  if (event.kind == station::StationEvent::Refused) {
    // A close asked while a run had just started: the close is refused after all.
    ending_ = false;
  }
  Redraw();
  // The refusal to close answered itself once no run goes on.
  if (refusalOpen_ && tally_.running == 0) Window()->Link()->CloseMessageBoxes();
}

void StationDlg::Redraw() {
  if (!Window()) return;
  const auto now = setup_.options.clock();
  if (tiles.TileCount() != static_cast<int>(rows_.size())) {
    tiles.SetTileCount(static_cast<int>(rows_.size()));
    shown_.assign(rows_.size(), TileView{});
    // A new tile starts blank: every part of it is drawn below.
    for (TileView& view : shown_) view.percent = -1;
  }
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const TileView view = DescribeTile(rows_[i], now);
    TileView& shown = shown_[i];
    const int tile = static_cast<int>(i);
    if (view.name != shown.name) tiles.SetTileText(tile, IDC_TILE_NAME, view.name);
    if (view.step != shown.step) tiles.SetTileText(tile, IDC_TILE_STEP, view.step);
    if (view.percent != shown.percent) tiles.SetTilePosition(tile, IDC_TILE_PROGRESS, view.percent);
    if (view.time != shown.time) tiles.SetTileText(tile, IDC_TILE_TIME, view.time);
    if (view.result != shown.result) tiles.SetTileText(tile, IDC_TILE_RESULT, view.result);
    if (view.colours != shown.colours || shown.percent < 0) {
      tiles.SetTileColours(tile, IDC_TILE_RESULT, view.colours.text, view.colours.background);
    }
    if (view.hint != shown.hint) tiles.SetTileText(tile, IDC_TILE_HINT, view.hint);
    if (view.accessibleName != shown.accessibleName) {
      tiles.SetTileAccessibleName(tile, view.accessibleName);
    }
    shown = view;
  }
  busy_.Update(now, tally_.running > 0);
  const std::string text = CountsText(tally_, busy_.Busy(now));
  if (text != countsShown_) {
    counts.SetText(text);
    countsShown_ = text;
  }
}

// While runs go on the close is refused, and refusalOpen_ lets Update take the box down when the
// last run ends. The window stays open even then; the operator has to ask again.
void StationDlg::AskToEnd() {
  if (tally_.running > 0) {
    // The players' flash would be left half written.
    refusalOpen_ = true;
    Window()->Link()->MessageBox(Kit().LoadString(IDS_CLOSE_WHILE_RUNNING));
    refusalOpen_ = false;
    return;
  }
  // A repeated request must not reach the station, since a second interrupt would stop its runs.
  if (ending_) return;
  ending_ = true;
  if (station_) {
    // The dialog does not end here but in StationEnded, once Run has returned.
    station_->Interrupt();
  } else {
    EndDialog(kit::kIdCancel);
  }
}

// A failure turns the status to 1 whatever Run returned, unless the operator had asked to end:
// then no box appears and Run's status stands.
void StationDlg::StationEnded(int status, const std::string& failure) {
  status_ = status;
  if (!failure.empty() && !ending_) {
    status_ = 1;
    Window()->Link()->MessageBox(failure);
  }
  EndDialog(kit::kIdCancel);
}

void StationDlg::OnDestroy() {
  StopStation();
}

// Called from OnDestroy and again from the destructor; joined threads and the cleared stopPlayers
// make the second call do nothing more. The source of players is stopped before the station it
// feeds.
void StationDlg::StopStation() {
  {
    // Set under the lock so that the ticker cannot miss the wake-up between testing tickStop_ and
    // going to sleep.
    std::lock_guard lock(tickMutex_);
    tickStop_ = true;
  }
  tickWake_.notify_all();
  if (ticker_.joinable()) ticker_.join();
  if (setup_.stopPlayers) {
    setup_.stopPlayers();
    setup_.stopPlayers = nullptr;
  }
  if (thread_.joinable()) {
    // A window that goes while runs go on (the session ends) stops them: the second interrupt
    // stops every run at its next request.
    station_->Interrupt();
    station_->Interrupt();
    thread_.join();
  }
}

}  // namespace kma::ui
