#pragma once
// What a run did, as values: the download session and its job tell these events to a list of
// listeners (the command line's display, the station, the history) next to the reports they show
// the operator. A listener learns what happened from them, never from the texts the window shows
// and never from the requests on their way to the player.
//
// Calls come in the order below, must not throw, and come from one thread at a time: the start's
// from the thread that starts the run, the run's from its worker. RunEnded may come while the
// worker is being ended from inside an operation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "downloader/job/download_job.h"

namespace kma {

// How a run ended.
enum class RunEnd : std::uint8_t {
  Done,         // every copy written and read back
  Failed,       // identification failed, the backups could not be laid out, or a copy was skipped
  Aborted,      // a failure ended the worker (format, open, checksum, read-back, size, ...)
  Interrupted,  // an operator's stop request stopped it
};
// "done", "failed", "ended", "interrupted".
const char* RunEndName(RunEnd end);

// What else than the run itself ended it.
enum class RunCause : std::uint8_t {
  None,
  PulledOut,  // the player went away in the middle: its requests failed from then on
};
// What a record and a display say of a run its player left in the middle.
inline constexpr char kPulledOutText[] = "unplugged during its run";

struct RunOutcome {
  RunEnd end = RunEnd::Aborted;
  RunCause cause = RunCause::None;
  std::uint8_t skippedCopies = 0;  // one bit per copy index
  std::string message;             // the last message box of the run, empty when none was shown
  // What closing the device went wrong with (a simulated player's flash file that could not be
  // saved), empty when it closed cleanly. The device is closed before RunEnded is told.
  std::string closeError;
  std::int64_t requests = 0;  // every vendor request of the run, identification included
  // The first block of each copy's area as the run last knew it, by copy index (0: unknown).
  CopyRows areas{};
};

// What a run is to write, known from the settings once the player's device is open.
struct RunPlan {
  std::vector<ImageCopy> copies;              // in the order of the run
  std::array<std::string, kRunImages> paths;  // each image's file ("bin": the built-in image)
  bool format = true;
  bool verify = true;
};

class RunEvents {
 public:
  // A start begins on an opened device; identification comes next.
  virtual void RunStarting(const RunPlan&) {}
  // The player answered with a supported chip: told by the start, and again by the run once its
  // format is done (what it read then is what it writes).
  virtual void Identified(const ChipIdentity&) {}
  // The format begins.
  virtual void FormatStarted() {}
  // A message box is up for the operator, then it was answered: the time between is the
  // operator's, no part of the run's (a window's error box may wait minutes after a run of
  // seconds).
  virtual void MessageShown(const std::string&) {}
  virtual void MessageAnswered() {}
  // A copy's transfer begins (its image is loaded, planned, then written).
  virtual void CopyStarted(ImageCopy) {}
  // The copy's file is loaded and its key and checksum hold: `bytes` are the file's bytes as the
  // copy writes them (valid during the call only).
  virtual void CopyLoaded(ImageCopy, std::span<const std::uint8_t> /*bytes*/) {}
  // Every sector of the copy is written; its read-back begins next when the run verifies.
  virtual void CopyWritten(ImageCopy) {}
  // The copy read back whole.
  virtual void CopyReadBack(ImageCopy) {}
  // The run has ended and its device is closed. Told once per run, also for a start that
  // stopped at identification.
  virtual void RunEnded(const RunOutcome&) {}

  virtual ~RunEvents() = default;
};

// The listeners of one start and its run, told in the order they were added. What a start told
// before a listener joined (its plan and identification) is told to that listener first, so that
// one joining late (the station's history, once a place is free) hears the run whole.
class RunListeners final : public RunEvents {
 public:
  // Not owned: must outlive the run.
  void Add(RunEvents& listener);
  // Kept until Clear.
  void Add(std::shared_ptr<RunEvents> listener);
  // Kept until Clear, and told every event before the listeners added with Add: a run's record
  // is kept before any front end reports the run's end.
  void AddRecorder(std::shared_ptr<RunEvents> recorder);
  // Forgets every listener and what was told: a new start begins.
  void Clear();

  void RunStarting(const RunPlan& plan) override;
  void Identified(const ChipIdentity& identity) override;
  void FormatStarted() override;
  void MessageShown(const std::string& text) override;
  void MessageAnswered() override;
  void CopyStarted(ImageCopy copy) override;
  void CopyLoaded(ImageCopy copy, std::span<const std::uint8_t> bytes) override;
  void CopyWritten(ImageCopy copy) override;
  void CopyReadBack(ImageCopy copy) override;
  void RunEnded(const RunOutcome& outcome) override;

 private:
  void Insert(RunEvents& listener, bool first);

  std::vector<RunEvents*> listeners_;  // the recorders first
  std::size_t recorders_ = 0;
  std::vector<std::shared_ptr<RunEvents>> owned_;
  std::optional<RunPlan> plan_;
  std::optional<ChipIdentity> identity_;
};

}  // namespace kma
