#pragma once
// The flashing station: players come and go, each one that answers with a supported chip gets a
// download of its own on a worker of its own (the window's job, sequence and reports), at most
// a given number at once. Everything the station learns arrives as an input on one queue and is
// handled on the thread that runs the station, which keeps the player table and tells a display.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "downloader/job/download_job.h"
#include "downloader/job/download_session.h"
#include "downloader/job/download_settings.h"
#include "downloader/job/stop_rule.h"
#include "platform/scsi_device.h"
#include "station/places.h"
#include "station/recipe.h"

namespace kma::station {

// What a player's line shows of it.
enum class PlayerState : std::uint8_t {
  Identifying,  // opened and identified read-only
  Ignored,      // not a player with a supported chip, or cannot be opened: never written
  InUse,        // another program of ours has the disk
  Waiting,      // identified, waiting for a free place
  Running,
  Done,  // stays so until unplugged
  Failed,
  Empty,    // a slot of the slots map with no player in it
  NotOurs,  // on a port that is not this station's: never opened, never written
};
inline constexpr int kPlayerStateCount = 9;
const char* StateName(PlayerState state);

// One line of the table.
struct PlayerRow {
  // The slot's label where the slots map gives one, else the USB port path, else the node
  // ("/dev/sdb"), the letter ("G:") or the simulated player's name.
  std::string name;
  std::string port;    // the USB port path ("1-2.3"); empty when the system does not tell it
  std::string label;   // the slots map's label of the port ("A3"), else empty
  std::string device;  // what is opened
  std::string chip;    // "0x73", once identified
  std::string step;    // the last status text of the run
  int percent = 0;
  // The time the run still needs, in seconds, once its pace is steady; -1 while unknown.
  std::int64_t secondsLeft = -1;
  PlayerState state = PlayerState::Identifying;
  std::string note;  // why it is ignored, the last message of its run
  bool present = true;
  // The start of its last run (the station's clock), and the run's length once it has ended
  // (-1 until then): what a display shows as the time taken.
  std::chrono::steady_clock::time_point runStarted{};
  std::int64_t runMilliseconds = -1;
  bool pulledOut = false;  // its last run ended because it was unplugged during it
  // Its last run wrote to it and did not end done: the player holds no whole download and is
  // unusable until one is written (plugged in again, the station writes it once more).
  bool needsWholeDownload = false;
  std::string serial;  // the USB serial number, when known
  // A player of this serial has a done record in the station's lot already: the run goes on,
  // and the row says so.
  bool writtenBefore = false;
};

// What the operator does next with a player whose run wrote to it and failed.
inline constexpr char kNeedsWholeDownloadText[] =
    "unusable until a whole download is written: plug it in again to write it once more";

// What a row and a tile say of a player written before in the station's lot.
inline constexpr char kWrittenBeforeText[] = "written before in this lot";

struct Tally {
  int done = 0;
  int failed = 0;
  int running = 0;
};

// A player that has come: `key` names its place (the same on a later arrival there).
struct Arrival {
  std::string key;
  std::string name;
  std::string device;
  bool leaveAfterRun = false;  // a simulated player that is pulled out once its run has ended
  int leaveAtPercent = 0;      // one that is pulled out when its run reaches this percent
  std::string port{};          // the USB port path it sits on, when known
  std::string serial{};        // its USB serial number, when known
};

// What the station tells its display: what happened, to which line (-1: none), with a text or a
// number where the kind has one.
struct StationEvent {
  enum Kind : std::uint8_t {
    Arrived,     // text: the device
    Identified,  // text: the chip
    Ignored,     // text: why
    InUse,       // text: why
    Started,     // the run began
    Status,      // text: the status text
    Progress,    // number: the percent; the row holds the time left
    Message,     // text: a message box of the run
    Ended,       // text: "done" or "failed"; number: the run's milliseconds
    Left,        // unplugged
    Refused,     // the first interrupt during runs: text says how to stop them
    Stopping,    // the second interrupt: every run stops at its next request
    Finished,    // the station ends
    NotOurs,     // text: its port, on a port that is not this station's
  };
  Kind kind = Arrived;
  int line = -1;
  std::string text;
  std::int64_t number = 0;
};
const char* EventName(StationEvent::Kind kind);

// Where the station's state goes, on the station's thread.
class StationDisplay {
 public:
  virtual ~StationDisplay() = default;
  virtual void Show(const StationEvent& event, const std::vector<PlayerRow>& rows,
                    const Tally& tally) = 0;
};

// What a finished run leaves for the history.
struct RunRecord {
  std::string program = "kmaflash station";
  std::string device;
  std::string name;
  std::uint8_t chipCode = 0;
  std::chrono::system_clock::time_point started;
  std::chrono::system_clock::time_point ended;
  bool done = false;
  // A check against the files (reads only) rather than a download.
  bool verification = false;
  bool pulledOut = false;  // it failed because the player went away in the middle
  std::string message;     // the run's last message box, or the failure's status text
  std::uint64_t requests = 0;
  double seconds = 0;
};

// Opens and claims a device: null with the reason when it cannot, inUse set when another program
// of ours has it.
using DeviceOpener =
    std::function<platform::DeviceHandle(const std::string& name, std::string& error, bool& inUse)>;
using Clock = std::function<std::chrono::steady_clock::time_point()>;

struct StationOptions {
  DownloadSettings settings;  // image paths and options for every run
  // Each player is checked against the files, copy by copy with reads only, instead of written.
  // A check ends done when all six copies are whole.
  bool verifyOnly = false;
  int maxRunning = 0;                               // 0: all at once
  int count = 0;                                    // 0: no end but an interrupt
  DeviceOpener openDevice;                          // required
  std::function<void(const RunRecord&)> recordRun;  // may be empty; on the station's thread
  // Makes a listener for each run the station lets go (the history's recorder), on the player's
  // worker once its place is free; may be empty. Players it ignores are no runs of its.
  RunListenerMaker listenToRun;
  // How long the bar rests at 100 before a run's end text (none unless a window sets it).
  std::optional<std::int32_t> endPauseMilliseconds;
  Clock clock;  // steady_clock::now when empty
  // The labels of the ports: each slot has its row from the start, in label order, so that
  // every player stands in its fixed place; a player on another port is added after them.
  SlotMap slotLabels;
  // Globs on port paths: only the players on a matching port are this station's (none: all).
  std::vector<std::string> ports;
  // The recipe the files were checked against at start; a player whose chip it does not allow
  // is never written.
  std::optional<Recipe> recipe;
  // The lot the station writes. With one, a player whose serial the station has written done
  // already, or whose serial `writtenInLot` finds with a done record in the lot, is marked.
  std::string lot;
  // Whether the history holds a done record of the serial in `lot`; called on a player's
  // worker, so that a slow store never holds the station. May be empty.
  std::function<bool(const std::string& serial)> writtenInLot;
};

// The end pause each run of a station with `options` takes: what the options ask, else none.
inline std::int32_t EndPauseOf(const StationOptions& options) {
  return options.endPauseMilliseconds.value_or(0);
}

class Station {
 public:
  Station(StationOptions options, StationDisplay& display);
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;

  // Inputs, from any thread.
  void PlayerArrived(const Arrival& arrival);
  void PlayerLeft(const std::string& key);
  void Interrupt();
  // A source of players that failed: the station ends with `why` once its runs have ended.
  void SourceFailed(const std::string& why);
  // The source brings no more players (every simulated player has come). A station with a count
  // then ends, short of it, once nothing is left to run: every player's worker has ended.
  void NoMorePlayers();

  // Handles inputs until the station ends: --count runs have ended, an interrupt with nothing
  // running, or every run stopped by a second interrupt. Ends what still runs, waits for every
  // worker, and returns the exit status: 0 when every run ended done, 1 when one did not or when
  // the station ended short of its count with a player refused.
  int Run();

  const std::vector<PlayerRow>& Rows() const { return rows_; }
  const Tally& Totals() const { return tally_; }
  const std::string& FailureText() const { return failure_; }

 private:
  class PlayerWorker;
  struct Player;
  // From a player's worker.
  struct Report {
    int line = -1;
    StationEvent::Kind kind = StationEvent::Arrived;
    std::string text;
    std::int64_t number = 0;
    std::int64_t secondsLeft = -1;      // with Progress
    std::shared_ptr<RunRecord> record;  // with Ended: how the run ended
    bool writtenBefore = false;         // with Identified: the history has it done in the lot
    bool workerDone = false;            // the worker's last report: its thread ends
  };
  struct LeftInput {
    std::string key;
  };
  struct InterruptInput {};
  struct FailureInput {
    std::string why;
  };
  struct NoMoreInput {};
  using Input = std::variant<Arrival, LeftInput, InterruptInput, FailureInput, NoMoreInput, Report>;

  void Post(Input input);
  void Handle(Arrival& arrival);
  void Handle(LeftInput& left);
  void Handle(InterruptInput&);
  void Handle(FailureInput& failure);
  void Handle(NoMoreInput&);
  bool NothingLeftToRun() const;
  void Handle(Report& report);
  void StartIdentifying(int line);
  void WorkerEnded(int line);
  void Schedule();
  void StopAll();
  bool Finished() const;
  void Emit(StationEvent::Kind kind, int line, std::string text = {}, std::int64_t number = 0);
  void CountTally();

  StationOptions options_;
  StationDisplay& display_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Input> inputs_;

  // The station's thread only, from here on.
  std::vector<PlayerRow> rows_;
  std::vector<std::unique_ptr<Player>> players_;  // one per row
  Tally tally_;
  int runsStarted_ = 0;
  int runsEnded_ = 0;
  int runWorkers_ = 0;  // workers let go whose last report has not come yet
  bool anyFailed_ = false;
  bool anyIgnored_ = false;            // a player was refused: not a player, or one it cannot write
  bool stopping_ = false;              // no new runs; every run stops at its next request
  bool ending_ = false;                // interrupted with nothing running, or a source failed
  bool noMorePlayers_ = false;         // the source has brought every player it will
  std::set<std::string> doneSerials_;  // the serials of the runs that ended done here
  StopRule stopRule_;  // the interrupts during runs: the first refused, a second soon after stops
  std::string failure_;
};

}  // namespace kma::station
