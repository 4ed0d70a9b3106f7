#pragma once
// One download from a press of Start to its end, the same for every front end: the window, the
// command line and the station each make a session, give it the opened player and the settings,
// and keep only what they draw and their own policy.
//
//   DownloadSession session(job);
//   session.Listen(display);                      // and the history's listener
//   StartResult start = session.Prepare(settings, open);
//   if (start.Runs()) session.Start(worker);      // or Attach, then run the worker's Run
//
// Prepare opens the device, checks the paths, identifies the chip and lays out the backups
// (PrepareJob), then checks every copy the run writes before the format (CheckSelectedCopies).
// A start that does not run comes back as a typed result with the device closed; only a start
// that reached the player and stopped at identification is a run that failed, and its end is
// told to the listeners. The run tells the listeners the rest (run_events.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "downloader/job/download_job.h"
#include "downloader/job/download_settings.h"
#include "downloader/job/job_worker.h"
#include "downloader/job/run_events.h"
#include "platform/scsi_device.h"

namespace kma {

// How a start came out.
enum class StartEnd : std::uint8_t {
  Ready,          // prepared and every copy checked: the run may start
  PathTooLong,    // an image path does not fit the job's buffers; nothing was sent to the player
  OpenFailed,     // the device could not be opened (`reason` says why)
  NotIdentified,  // identification or the backup layout failed (`reason`: its message)
  CopyRefused,    // a copy would fail: `copy`, its file `path` and `reason`; nothing was written
  ChipRefused,    // the chip identified is not one the front end allows; nothing was written
  NoThread,       // the worker thread could not be started; nothing was written
};
// "ready", "path-too-long", "open-failed", "not-identified", "refused", "chip-refused",
// "thread-failed".
const char* StartEndName(StartEnd end);

struct StartResult {
  StartEnd end = StartEnd::Ready;
  std::string reason;
  std::optional<ImageCopy> copy;   // CopyRefused
  std::string path;                // CopyRefused: the copy's file ("bin": the built-in image)
  ChipIdentity identity;           // what identification read, also of a chip it does not know
  RunPlan plan;                    // what the run writes
  std::int32_t progressTotal = 0;  // what the worker's progress reports are measured against
  std::int64_t copyRequests = 0;   // the requests the copies send after the format

  bool Runs() const { return end == StartEnd::Ready; }
};

// Opens the player's device (through devices/, as the front end opens it): null and the reason
// when it cannot.
using OpenPlayer = std::function<platform::DeviceHandle(std::string& reason)>;

// Where a run's player is, as its front end knows it: the device it opens (its node, letter or
// simulated player's string) and, where a station knows them, the USB port path it saw the
// player at, that port's label and the player's serial. Empty fields are for the listener to
// look up or leave out.
struct RunPlace {
  std::string device;
  std::string port{};
  std::string label{};
  std::string serial{};
};

// Makes the listener of one run on the player at `place`, as the history does: a front end holds
// one and the session keeps what it makes for the run.
using RunListenerMaker = std::function<std::shared_ptr<RunEvents>(const RunPlace& place)>;

// The run's plan from the settings: the three images and, with backups, their backup copies.
RunPlan PlanOf(const DownloadSettings& settings);

class DownloadSession {
 public:
  // The session drives `job`, which must outlive it; it owns the job's listeners.
  explicit DownloadSession(DownloadJob& job);
  ~DownloadSession();
  DownloadSession(const DownloadSession&) = delete;
  DownloadSession& operator=(const DownloadSession&) = delete;

  // Adds a listener to this start and its run. A listener added after Prepare hears the start's
  // plan and identification first. Add every listener before the run starts.
  void Listen(RunEvents& listener) { listeners_.Add(listener); }
  void Listen(std::shared_ptr<RunEvents> listener) {
    if (listener) listeners_.Add(std::move(listener));
  }
  // Adds the run's recorder (the history's listener): it hears every event before the other
  // listeners, so the record is on disk before a front end reports the run's end.
  void Record(std::shared_ptr<RunEvents> recorder) {
    if (recorder) listeners_.AddRecorder(std::move(recorder));
  }

  // Only a player whose chip has one of these device codes is written (a recipe's chips); any
  // other stops the start after identification with ChipRefused. Empty: every chip the table
  // knows.
  void AllowOnly(std::vector<std::uint8_t> chips) { allowedChips_ = std::move(chips); }

  // Everything before the run, on the calling thread. Ready leaves the device open in the job.
  StartResult Prepare(const DownloadSettings& settings, const OpenPlayer& open);
  // Attaches the prepared job to `worker`, its progress measured as Prepare found.
  void Attach(JobWorker& worker);
  // Attach, then starts the worker's thread. NoThread (the device closed) when it cannot start.
  StartEnd Start(JobWorker& worker);

  // From any thread, while the run goes on. An operator's stop request: the run's end is told as
  // interrupted. The player went away: a run that does not end done is told with its cause.
  // The front end makes the device fail its next request (StoppableDevice) itself.
  void StopRequested() { job_.stopRequested = true; }
  void PlayerLeft() { job_.playerLeft = true; }

  // The listeners, for a front end that runs a check of its own in place of the run (the
  // station's reads-only check) and tells its events the same way.
  RunEvents& Listeners() { return listeners_; }
  const StartResult& LastStart() const { return start_; }

 private:
  DownloadJob& job_;
  RunListeners listeners_;
  StartResult start_;
  std::vector<std::uint8_t> allowedChips_;
};

}  // namespace kma
