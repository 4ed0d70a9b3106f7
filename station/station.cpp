#include "station/station.h"

#include <algorithm>
#include <atomic>

#include "downloader/device/chip_code_text.h"
#include "downloader/device/request_trace.h"
#include "downloader/job/download_session.h"
#include "downloader/job/job_worker.h"
#include "downloader/job/player_check.h"
#include "downloader/job/run_copies.h"
#include "downloader/job/run_events.h"
#include "downloader/job/texts.h"
#include "downloader/job/time_left.h"

namespace kma::station {
namespace {}  // namespace

const char* StateName(PlayerState state) {
  switch (state) {
    case PlayerState::Identifying:
      return "identifying";
    case PlayerState::Ignored:
      return "ignored";
    case PlayerState::InUse:
      return "in use";
    case PlayerState::Waiting:
      return "waiting";
    case PlayerState::Running:
      return "running";
    case PlayerState::Done:
      return "done";
    case PlayerState::Failed:
      return "failed";
    case PlayerState::Empty:
      return "empty";
    case PlayerState::NotOurs:
      return "not this station's";
  }
  return "?";
}

const char* EventName(StationEvent::Kind kind) {
  switch (kind) {
    case StationEvent::Arrived:
      return "arrived";
    case StationEvent::Identified:
      return "identified";
    case StationEvent::Ignored:
      return "ignored";
    case StationEvent::InUse:
      return "in-use";
    case StationEvent::Started:
      return "started";
    case StationEvent::Status:
      return "status";
    case StationEvent::Progress:
      return "progress";
    case StationEvent::Message:
      return "message";
    case StationEvent::Ended:
      return "ended";
    case StationEvent::Left:
      return "left";
    case StationEvent::Refused:
      return "interrupt-refused";
    case StationEvent::Stopping:
      return "stopping";
    case StationEvent::Finished:
      return "finished";
    case StationEvent::NotOurs:
      return "not-ours";
  }
  return "?";
}

// One player's worker: opens and identifies the player read-only, waits for its place, then
// runs the job as the window's worker does, its reports going to the station's queue as texts
// to show and numbers, and learns how the run ended from the run's events.
class Station::PlayerWorker final : public JobWorker, private RunEvents {
 public:
  // A simulated player set to leave at a percent (`leaveAtPercent`, 0: never) is pulled out
  // under `key` when its run gets there.
  PlayerWorker(Station& station, int line, std::string device, std::string key, int leaveAtPercent,
               std::string port, std::string label, std::string serial)
      : station_(station),
        line_(line),
        device_(std::move(device)),
        port_(std::move(port)),
        label_(std::move(label)),
        serial_(std::move(serial)),
        key_(std::move(key)),
        leaveAtPercent_(leaveAtPercent),
        settings_(station.options_.settings),
        session_(job_) {
    job_.endPauseMilliseconds = EndPauseOf(station.options_);
    session_.Listen(static_cast<RunEvents&>(*this));
    AttachJob(&job_);
  }

  ~PlayerWorker() override { Join(); }

  void Run() override {
    // Tells the station how the run ended and that this worker is done, however Run ends: also
    // when the job ends the worker from inside an operation.
    struct Finally {
      PlayerWorker& worker;
      ~Finally() { worker.Finish(); }
    } finally{*this};

    bool inUse = false;
    // Requests fail once the run is told to stop, as on a player pulled out: the run ends with
    // the failure end at its next request.
    const OpenPlayer open = [this, &inUse](std::string& reason) -> platform::DeviceHandle {
      platform::DeviceHandle opened = station_.options_.openDevice(device_, reason, inUse);
      if (!opened) return nullptr;
      auto stoppable = std::make_shared<StoppableDevice>(std::move(opened), nullptr);
      {
        std::lock_guard lock(mutex_);
        stoppable_ = stoppable;
        if (cancelled_) stoppable->RequestStop();
      }
      tracing_ = std::make_shared<TracingDevice>(stoppable, TracingDevice::LineSink{});
      return tracing_;
    };
    job_.showMessage = [this](const std::string& text) {
      if (running_) Post(StationEvent::Message, text);
    };
    if (station_.options_.verifyOnly) {
      std::string reason;
      if (platform::DeviceHandle device = open(reason)) {
        RunCheck(device);
      } else {
        Post(inUse ? StationEvent::InUse : StationEvent::Ignored, reason);
      }
      return;
    }

    // A player that is not one, or that a copy cannot be written to, is ignored: never written,
    // and no run of the station's.
    if (const auto& recipe = station_.options_.recipe) session_.AllowOnly(recipe->chips);
    const StartResult start = session_.Prepare(settings_, open);
    switch (start.end) {
      case StartEnd::Ready:
      case StartEnd::NoThread:
        break;
      case StartEnd::OpenFailed:
        Post(inUse ? StationEvent::InUse : StationEvent::Ignored, start.reason);
        return;
      case StartEnd::PathTooLong:
        Post(StationEvent::Ignored, start.reason);
        return;
      case StartEnd::NotIdentified:
        Post(StationEvent::Ignored, WhyIgnored(start.identity, start.reason));
        return;
      case StartEnd::ChipRefused:
        Post(StationEvent::Ignored, ChipRefusedText(start.identity.DeviceCode()));
        return;
      case StartEnd::CopyRefused:
        Post(StationEvent::Ignored, std::string(ImageName(start.copy->image)) +
                                        (start.copy->backup ? " backup" : "") + ": " +
                                        start.reason + "; nothing written");
        return;
    }
    copyRequests_ = start.copyRequests;
    if (!Begin(start.identity)) return;
    session_.Attach(*this);
    JobWorker::Run();
  }

  // The run may begin. A cancelled worker that was let go still runs, and stops at its first
  // request, so that every run let go ends with a run's end.
  void Go() {
    std::lock_guard lock(mutex_);
    go_ = true;
    wake_.notify_all();
  }

  // Stops the run at its next request, or ends the worker before its run. A stop the operator
  // asked for ends the run as interrupted; a player pulled out ends it as failed.
  void Cancel(bool operatorStop) {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    if (operatorStop) {
      session_.StopRequested();
    } else {
      session_.PlayerLeft();
    }
    if (stoppable_) stoppable_->RequestStop();
    wake_.notify_all();
  }

 private:
  // Tells the station the player is identified, waits for its place, and begins the run. False
  // when the worker was cancelled first (the device is closed then).
  bool Begin(const ChipIdentity& identity) {
    std::string chip = HexCode(identity.DeviceCode());
    if (identity.geometry.unitCount > 0 && identity.ChipCount() == 2) chip += " x2";
    {
      Report report;
      report.line = line_;
      report.kind = StationEvent::Identified;
      report.text = chip;
      const StationOptions& options = station_.options_;
      report.writtenBefore = !options.lot.empty() && !serial_.empty() && options.writtenInLot &&
                             options.writtenInLot(serial_);
      station_.Post(std::move(report));
    }

    if (!WaitForGo()) {
      Close();
      return false;
    }
    running_ = true;
    started_ = std::chrono::steady_clock::now();
    record_.started = std::chrono::system_clock::now();
    // The history hears of the run from here: a player the station ignores is no run of its.
    if (station_.options_.listenToRun) {
      session_.Record(station_.options_.listenToRun(RunPlace{device_, port_, label_, serial_}));
    }
    Post(StationEvent::Started, {});
    return true;
  }

  // Why a player that did not answer as one is ignored, with the chip it named if any.
  static std::string WhyIgnored(const ChipIdentity& identity, const std::string& message) {
    std::string why = message.empty() ? "no answer as a player" : message;
    if (!identity.codes.empty()) why = "chip " + HexCode(identity.DeviceCode()) + ": " + why;
    return why;
  }

  // A check in place of a download: the six copies read back against the files, nothing written.
  // It ends as a run does, closed first, its end told through the job's events so that the
  // history records it.
  void RunCheck(const platform::DeviceHandle& device) {
    record_.verification = true;
    RunEvents& listeners = session_.Listeners();
    listeners.RunStarting(PlanOf(settings_));
    PlayerCheck check = IdentifyForCheck(job_, settings_, device);
    if (!check.identified || check.fileFailed) {
      Close();
      Post(StationEvent::Ignored, check.fileFailed ? WhyIgnored(job_.identity, CheckSummary(check))
                                                   : WhyIgnored(job_.identity, check.message));
      return;
    }
    listeners.Identified(job_.identity);
    if (!ChipAllowed(job_.identity.DeviceCode())) return;
    if (!Begin(job_.identity)) return;
    Post(StationEvent::Status, texts::kStatusVerifying);
    CompareCopies(job_, check, [this](int checked) {
      Post(StationEvent::Progress, {}, checked * 100 / kRunCopies);
    });
    Close();
    RunOutcome outcome;
    outcome.end = check.AllWhole() ? RunEnd::Done : RunEnd::Failed;
    if (!check.AllWhole() && job_.playerLeft) outcome.cause = RunCause::PulledOut;
    outcome.message = CheckSummary(check);
    outcome.requests = job_.requestsSent;
    if (!check.AllWhole()) Post(StationEvent::Message, outcome.message);
    Post(StationEvent::Status, check.AllWhole() ? texts::kStatusCompleted : texts::kStatusFailed);
    for (const CopyRow& row : kCopyTable) {
      outcome.areas[static_cast<std::size_t>(row.copy.Index())] =
          ListedAreaBlock(row, job_.geometry, job_.areaTable);
    }
    for (const CopyVerdict& verdict : check.copies) {
      if (verdict.state == CopyState::Whole) listeners.CopyReadBack(verdict.copy);
    }
    listeners.RunEnded(outcome);
  }

  // Whether the recipe allows the chip identified; the player is ignored (closed) when not.
  bool ChipAllowed(std::uint8_t code) {
    const auto& recipe = station_.options_.recipe;
    if (!recipe || AllowsChip(*recipe, code)) return true;
    Close();
    Post(StationEvent::Ignored, ChipRefusedText(code));
    return false;
  }

  std::string ChipRefusedText(std::uint8_t code) const {
    return "chip " + HexCode(code) + ": the recipe allows " +
           ChipListText(station_.options_.recipe->chips) + " only; nothing written";
  }

  // The run's reports: shown, never read back.
  void SetStatusText(const std::string& text) override { Post(StationEvent::Status, text); }
  void SetProgress(std::int32_t position) override {
    std::int64_t secondsLeft = -1;
    if (atFirstCopy_) {
      estimator_.Update(station_.options_.clock(), job_.requestsSent);
      if (const auto left = estimator_.Left(*atFirstCopy_ + copyRequests_)) {
        secondsLeft = left->count();
      }
    }
    const std::int32_t shown = Shown(position);
    Post(StationEvent::Progress, {}, shown, secondsLeft);
    if (leaveAtPercent_ > 0 && shown >= leaveAtPercent_ && !pulledOut_) {
      // Pulled out here, on the run's own thread, before its next request: its requests fail
      // from now on, and the station hears of it as of any player that leaves.
      pulledOut_ = true;
      Cancel(false);
      station_.PlayerLeft(key_);
    }
  }
  // The format erased the whole flash in one request: the time left is measured from the first
  // copy on, against the requests the copies send.
  void CopyStarted(ImageCopy) override {
    if (atFirstCopy_) return;
    atFirstCopy_ = job_.requestsSent;
    estimator_.Begin(station_.options_.clock(), job_.requestsSent);
  }
  // What the run identified, and its end, told once its device is closed.
  void Identified(const ChipIdentity& identity) override { identity_ = identity; }
  void RunEnded(const RunOutcome& outcome) override { outcome_ = outcome; }

  bool WaitForGo() {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return go_ || cancelled_; });
    return go_;
  }

  void Close() {
    job_.CloseDevice();
    if (tracing_) tracing_->Close();
  }

  void Post(StationEvent::Kind kind, std::string text, std::int64_t number = 0,
            std::int64_t secondsLeft = -1) {
    Report report;
    report.line = line_;
    report.kind = kind;
    report.text = std::move(text);
    report.number = number;
    report.secondsLeft = secondsLeft;
    station_.Post(std::move(report));
  }

  void Finish() {
    if (running_) {
      // The run has closed the device by now: a simulated player has saved its flash file, and
      // a file that could not be saved fails the run.
      const RunOutcome outcome = outcome_.value_or(RunOutcome{});
      const bool done = outcome.end == RunEnd::Done && outcome.closeError.empty();
      record_.ended = std::chrono::system_clock::now();
      record_.device = device_;
      record_.chipCode = identity_.DeviceCode();
      record_.done = done;
      record_.pulledOut = !done && outcome.cause == RunCause::PulledOut;
      record_.message = !outcome.closeError.empty() ? outcome.closeError
                        : record_.pulledOut         ? std::string(kPulledOutText)
                        : !outcome.message.empty()  ? outcome.message
                        : done                      ? std::string()
                                                    : std::string(texts::kStatusFailed);
      record_.requests = static_cast<std::uint64_t>(outcome.requests);
      const auto elapsed = std::chrono::steady_clock::now() - started_;
      record_.seconds = std::chrono::duration<double>(elapsed).count();
      Report report;
      report.line = line_;
      report.kind = StationEvent::Ended;
      report.text = done ? "done" : "failed";
      report.number = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
      report.record = std::make_shared<RunRecord>(record_);
      if (!outcome.closeError.empty()) Post(StationEvent::Message, outcome.closeError);
      station_.Post(std::move(report));
    }
    Report last;
    last.line = line_;
    last.kind = StationEvent::Finished;
    last.workerDone = true;
    station_.Post(std::move(last));
  }

  Station& station_;
  const int line_;
  const std::string device_;
  const std::string port_;
  const std::string label_;
  const std::string serial_;
  const std::string key_;
  const int leaveAtPercent_;
  bool pulledOut_ = false;  // the worker's thread only
  const DownloadSettings settings_;
  DownloadJob job_;
  DownloadSession session_;
  std::shared_ptr<TracingDevice> tracing_;

  std::mutex mutex_;
  std::condition_variable wake_;
  bool go_ = false;
  bool cancelled_ = false;
  std::shared_ptr<StoppableDevice> stoppable_;

  // The worker's thread only.
  bool running_ = false;
  std::optional<RunOutcome> outcome_;
  std::chrono::steady_clock::time_point started_;
  RunRecord record_;
  ChipIdentity identity_;
  std::int64_t copyRequests_ = 0;
  std::optional<std::int64_t> atFirstCopy_;
  TimeLeftEstimator estimator_;
};

struct Station::Player {
  std::string key;
  bool leaveAfterRun = false;
  int leaveAtPercent = 0;
  bool arrivedAgain = false;  // plugged in again while its last worker was still ending
  bool ran = false;           // the current worker let its run go
  std::unique_ptr<PlayerWorker> worker;
};

Station::Station(StationOptions options, StationDisplay& display)
    : options_(std::move(options)), display_(display) {
  if (!options_.clock) options_.clock = [] { return std::chrono::steady_clock::now(); };
  std::vector<std::pair<std::string, std::string>> slots(options_.slotLabels.begin(),
                                                         options_.slotLabels.end());
  std::stable_sort(slots.begin(), slots.end(),
                   [](const auto& a, const auto& b) { return LabelBefore(a.second, b.second); });
  for (const auto& [port, label] : slots) {
    players_.push_back(std::make_unique<Player>());
    PlayerRow& row = rows_.emplace_back();
    row.name = row.label = label;
    row.port = port;
    row.state = PlayerState::Empty;
    row.present = false;
  }
}

Station::~Station() {
  for (auto& player : players_) {
    if (player->worker) player->worker->Cancel(true);
  }
  for (auto& player : players_) player->worker.reset();
}

void Station::Post(Input input) {
  std::lock_guard lock(mutex_);
  inputs_.push_back(std::move(input));
  wake_.notify_one();
}

void Station::PlayerArrived(const Arrival& arrival) {
  Post(arrival);
}

void Station::PlayerLeft(const std::string& key) {
  Post(LeftInput{key});
}

void Station::Interrupt() {
  Post(InterruptInput{});
}

void Station::SourceFailed(const std::string& why) {
  Post(FailureInput{why});
}

void Station::NoMorePlayers() {
  Post(NoMoreInput{});
}

int Station::Run() {
  while (!Finished()) {
    Input input;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return !inputs_.empty(); });
      input = std::move(inputs_.front());
      inputs_.pop_front();
    }
    std::visit([this](auto& in) { Handle(in); }, input);
  }
  // What has not run by now does not run: players still being identified or waiting.
  for (auto& player : players_) {
    if (player->worker) player->worker->Cancel(true);
  }
  for (auto& player : players_) player->worker.reset();
  Emit(StationEvent::Finished, -1, failure_);
  // A station that ends short of the runs it was asked for, having refused players it was given
  // to write, has not done its work. Players another program had were never its to write.
  const bool refusedShort = anyIgnored_ && options_.count > 0 && runsEnded_ < options_.count;
  return anyFailed_ || !failure_.empty() || refusedShort ? 1 : 0;
}

bool Station::Finished() const {
  // A run's worker posts its end, then its last report: the station ends after both.
  if (tally_.running > 0 || runWorkers_ > 0) return false;
  if (ending_ || stopping_) return true;
  if (options_.count <= 0) return false;
  // A count that no player left can reach ends the station with what it has.
  return runsEnded_ >= options_.count || (noMorePlayers_ && NothingLeftToRun());
}

bool Station::NothingLeftToRun() const {
  // A player being identified, waiting for a place or running has a worker.
  return std::none_of(players_.begin(), players_.end(),
                      [](const auto& player) { return player->worker || player->arrivedAgain; });
}

void Station::Handle(Arrival& arrival) {
  // A player's place is its port where the system tells it (a letter or a node may name another
  // port next time), else the key it came under.
  int line = -1;
  for (std::size_t i = 0; i < rows_.size() && line < 0; ++i) {
    const bool samePlace = arrival.port.empty()
                               ? rows_[i].port.empty() && players_[i]->key == arrival.key
                               : rows_[i].port == arrival.port;
    if (samePlace) line = static_cast<int>(i);
  }
  if (line < 0) {
    line = static_cast<int>(rows_.size());
    players_.push_back(std::make_unique<Player>());
    rows_.emplace_back();
  } else if (rows_[line].present) {
    return;  // told twice: at start and by a notice
  }
  Player& player = *players_[line];
  player.key = arrival.key;
  player.leaveAfterRun = arrival.leaveAfterRun;
  player.leaveAtPercent = arrival.leaveAtPercent;
  PlayerRow& row = rows_[line];
  const auto slot =
      arrival.port.empty() ? options_.slotLabels.end() : options_.slotLabels.find(arrival.port);
  row = PlayerRow{};
  row.port = arrival.port;
  if (slot != options_.slotLabels.end()) row.label = slot->second;
  row.name = !row.label.empty() ? row.label : !row.port.empty() ? row.port : arrival.name;
  row.device = arrival.device;
  row.serial = arrival.serial;
  Emit(StationEvent::Arrived, line, arrival.device);
  if (!IsOwnPort(options_.ports, row.port)) {
    // Never opened: a disk on another station's hub, or one whose port is not known.
    row.state = PlayerState::NotOurs;
    row.note = row.port.empty() ? "its port is not known" : "port " + row.port;
    Emit(StationEvent::NotOurs, line, row.note);
    return;
  }
  if (player.worker) {
    player.arrivedAgain = true;  // starts once the last worker has ended
  } else {
    StartIdentifying(line);
  }
}

void Station::StartIdentifying(int line) {
  Player& player = *players_[line];
  player.ran = false;
  player.arrivedAgain = false;
  if (stopping_ || ending_) return;  // shown, never opened
  player.worker = std::make_unique<PlayerWorker>(*this, line, rows_[line].device, player.key,
                                                 player.leaveAtPercent, rows_[line].port,
                                                 rows_[line].label, rows_[line].serial);
  if (!player.worker->Start()) {
    player.worker.reset();
    rows_[line].state = PlayerState::Ignored;
    Emit(StationEvent::Ignored, line, "no worker thread could be started");
  }
}

void Station::Handle(LeftInput& left) {
  for (std::size_t line = 0; line < players_.size(); ++line) {
    Player& player = *players_[line];
    if (player.key != left.key || !rows_[line].present) continue;
    rows_[line].present = false;
    player.arrivedAgain = false;
    // A run ends at its next request, with the failure end; a worker before its run ends.
    if (player.worker) player.worker->Cancel(false);
    Emit(StationEvent::Left, static_cast<int>(line));
  }
}

void Station::Handle(InterruptInput&) {
  if (tally_.running == 0) {
    ending_ = true;
    return;
  }
  if (stopping_) return;
  // A check writes nothing: stopping it leaves every player as it was.
  if (options_.verifyOnly || stopRule_.Request(options_.clock()) == StopRule::Verdict::Stop) {
    stopping_ = true;
    StopAll();
    Emit(StationEvent::Stopping, -1, "every run stops at its next request");
    return;
  }
  Emit(StationEvent::Refused, -1,
       "downloads are running: interrupt again within 5 s to stop them all (the players are "
       "then left unusable until written again)");
}

void Station::Handle(FailureInput& failure) {
  failure_ = failure.why;
  ending_ = true;
  Emit(StationEvent::Message, -1, failure.why);
}

void Station::Handle(NoMoreInput&) {
  noMorePlayers_ = true;
}

void Station::StopAll() {
  for (auto& player : players_) {
    if (player->worker) player->worker->Cancel(true);
  }
}

void Station::Handle(Report& report) {
  const int line = report.line;
  PlayerRow& row = rows_[line];
  if (report.workerDone) {
    WorkerEnded(line);
    return;
  }
  switch (report.kind) {
    case StationEvent::Identified:
      row.chip = report.text;
      row.state = PlayerState::Waiting;
      row.writtenBefore = report.writtenBefore || (!options_.lot.empty() && !row.serial.empty() &&
                                                   doneSerials_.contains(row.serial));
      Emit(report.kind, line, report.text);
      Schedule();
      return;
    case StationEvent::Ignored:
    case StationEvent::InUse:
      row.state = report.kind == StationEvent::Ignored ? PlayerState::Ignored : PlayerState::InUse;
      if (report.kind == StationEvent::Ignored) anyIgnored_ = true;
      row.note = report.text;
      Emit(report.kind, line, report.text);
      return;
    case StationEvent::Started:
      // Written done here since it was identified (by a player of the same serial before it).
      if (!options_.lot.empty() && !row.serial.empty() && doneSerials_.contains(row.serial)) {
        row.writtenBefore = true;
      }
      row.step.clear();
      row.note.clear();
      row.percent = 0;
      row.runStarted = options_.clock();
      row.runMilliseconds = -1;
      row.pulledOut = false;
      row.needsWholeDownload = false;
      Emit(report.kind, line);
      return;
    case StationEvent::Status:
      row.step = report.text;
      Emit(report.kind, line, report.text);
      return;
    case StationEvent::Progress: {
      // Shown as a percent. The bar's return to 0 at the run's end is not news: a row keeps how far
      // its run got, done or not.
      const int percent = static_cast<int>(std::clamp<std::int64_t>(report.number, 0, 100));
      if (percent == 0) return;
      if (percent == row.percent && report.secondsLeft == row.secondsLeft) return;
      row.percent = percent;
      row.secondsLeft = report.secondsLeft;
      Emit(report.kind, line, {}, percent);
      return;
    }
    case StationEvent::Message:
      row.note = report.text;
      Emit(report.kind, line, report.text);
      return;
    case StationEvent::Ended: {
      const bool done = report.record && report.record->done;
      row.state = done ? PlayerState::Done : PlayerState::Failed;
      row.secondsLeft = -1;
      if (done) row.percent = 100;
      // What the history records of the run is what the row shows: a player that went away in
      // the middle is unplugged, not failed by its flash.
      row.pulledOut = report.record && report.record->pulledOut;
      if (row.pulledOut) row.note = kPulledOutText;
      // A check reads only; a download that began has formatted the player.
      row.needsWholeDownload = !done && !options_.verifyOnly;
      row.runMilliseconds = report.number;
      ++runsEnded_;
      if (done) {
        ++tally_.done;
        if (!row.serial.empty()) doneSerials_.insert(row.serial);
      } else {
        ++tally_.failed;
        anyFailed_ = true;
      }
      if (report.record) {
        report.record->name = row.name;
        if (options_.recordRun) options_.recordRun(*report.record);
      }
      Emit(report.kind, line, report.text, report.number);
      return;
    }
    default:
      return;
  }
}

void Station::WorkerEnded(int line) {
  Player& player = *players_[line];
  player.worker.reset();  // its thread has posted its last report and ends now
  if (player.ran) --runWorkers_;
  player.ran = false;
  if (player.leaveAfterRun && rows_[line].present) {
    LeftInput left{player.key};
    Handle(left);
  } else if (player.arrivedAgain && rows_[line].present) {
    StartIdentifying(line);
  }
  Schedule();
}

void Station::Schedule() {
  CountTally();
  if (stopping_ || ending_) return;
  for (std::size_t line = 0; line < rows_.size(); ++line) {
    if (options_.maxRunning > 0 && tally_.running >= options_.maxRunning) return;
    if (options_.count > 0 && runsStarted_ >= options_.count) return;
    Player& player = *players_[line];
    if (rows_[line].state != PlayerState::Waiting || !player.worker || !rows_[line].present) {
      continue;
    }
    rows_[line].state = PlayerState::Running;
    player.ran = true;
    ++runWorkers_;
    ++runsStarted_;
    ++tally_.running;
    player.worker->Go();
  }
}

void Station::CountTally() {
  tally_.running = static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const auto& row) {
    return row.state == PlayerState::Running;
  }));
}

void Station::Emit(StationEvent::Kind kind, int line, std::string text, std::int64_t number) {
  CountTally();
  StationEvent event{kind, line, std::move(text), number};
  display_.Show(event, rows_, tally_);
}

}  // namespace kma::station
