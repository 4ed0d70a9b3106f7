#pragma once
// The history as a front end uses it: the store a location names and the recorders of the
// runs going on. Opening the store and appending never stop or delay a run: records go to a
// writer of their own (RecordWriter), what goes wrong is told through `warn` (a line on
// standard error, say) and the run goes on.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "downloader/job/download_job.h"
#include "history/history_store.h"
#include "history/record_writer.h"
#include "history/run_recorder.h"

namespace kma::history {

class RunLog {
 public:
  // Records go to the store `open` gives, opened on the writer's thread at the first record.
  RunLog(RecordWriter::Opener open, std::string pendingFolder, std::string program, Warn warn,
         RecordContext context = {});
  // Waits a bounded time for the records still being written (RecordWriter::Close).
  ~RunLog();

  // The store `location` names (see FindHistoryPlace); null after a warning when no history can
  // be kept there. Returns at once: the store itself is opened by the writer.
  // Every record carries `context` (the station's name, operator, lot, recipe digest).
  static std::shared_ptr<RunLog> Open(const std::string& program, const std::string& location,
                                      Warn warn, RecordContext context = {});

  // Watches the run `job` is about to start on `device` (its node, letter or simulated
  // player's string; a /dev node's USB serial number is looked up): call it once the job is
  // prepared and attached to its worker. The record is handed to the writer at the run's end.
  // The log keeps the recorder until the next run of the same job, so callers need not hold it.
  // A station names the player's place and the serial it knows (a simulated player's): they go
  // into the record; where one is empty, the disk's own is looked up.
  std::shared_ptr<RunRecorder> Watch(DownloadJob& job, const std::string& device,
                                     const std::string& port = {},
                                     const std::string& portLabel = {},
                                     const std::string& serial = {});

  // Everything recorded so far has reached the store or the pending folder (for tests and for
  // a front end that wants to say so), waiting at most `wait`.
  bool WaitIdle(std::chrono::milliseconds wait) { return writer_->WaitIdle(wait); }

 private:
  // Shared with the recorders' sinks: a recorder that outlives the log still has somewhere to
  // put its record (the pending folder, once the writer is closed).
  std::shared_ptr<RecordWriter> writer_;
  std::string program_;
  RecordContext context_;
  std::mutex mutex_;
  std::map<const DownloadJob*, std::shared_ptr<RunRecorder>> recorders_;
};

}  // namespace kma::history
