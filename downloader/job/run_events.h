#pragma once
// What a run did, as values: the job tells these events to whoever listens (the command line,
// the station, the history) next to the reports it shows the operator. A listener learns what
// happened from them and never from the texts the window shows.
//
// Every call happens on the worker thread, in the order below, and must not throw: RunEnded
// may come while the worker is being ended from inside an operation.

#include <cstdint>
#include <string>

#include "downloader/job/download_job.h"

namespace kma {

// How a run ended.
enum class RunEnd : std::uint8_t {
  Done,         // every copy written and read back
  Failed,       // identification failed, the backups could not be laid out, or a copy was skipped
  Ended,        // a failure ended the worker (format, open, checksum, read-back, size, ...)
  Interrupted,  // an operator's stop request stopped it
};
// "done", "failed", "ended", "interrupted".
const char* RunEndName(RunEnd end);

struct RunOutcome {
  RunEnd end = RunEnd::Ended;
  std::uint8_t skippedCopies = 0;  // one bit per copy index
  std::string message;             // the last message box of the run, empty when none was shown
  // What closing the device went wrong with (a simulated player's flash file that could not be
  // saved), empty when it closed cleanly. The device is closed before RunEnded is told.
  std::string closeError;
  std::int64_t requests = 0;  // every vendor request of the run, identification included
};

class RunEvents {
 public:
  // The format begins.
  virtual void FormatStarted() {}
  // A copy's transfer begins (its image is loaded, planned, then written).
  virtual void CopyStarted(ImageCopy) {}
  // Every sector of the copy is written; its read-back begins next when the run verifies.
  virtual void CopyWritten(ImageCopy) {}
  // The copy read back whole.
  virtual void CopyReadBack(ImageCopy) {}
  // The run has ended and its device is closed. Told once per run, also for a start that
  // stopped at identification.
  virtual void RunEnded(const RunOutcome&) {}

 protected:
  ~RunEvents() = default;  // nothing is destroyed through this interface
};

}  // namespace kma
