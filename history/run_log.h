#pragma once
// The history as a front end uses it: the store a location names, and one recorder (the
// history's listener) for each run, made for the front end's download session. Opening the store
// and appending never stop or delay a run: records go to a writer of their own (RecordWriter), what
// goes wrong is told through `warn` (a line on standard error, say) and the run goes on.

#include <functional>
#include <memory>
#include <string>

#include "downloader/job/download_session.h"
#include "history/history_store.h"
#include "history/record_writer.h"
#include "history/run_recorder.h"

namespace kma::history {

class RunLog {
 public:
  // Records go to the store `open` gives, opened on the writer's thread at the first record.
  RunLog(RecordWriter::Opener open, std::string pendingFolder, RecordContext context, Warn warn);
  RunLog(RecordWriter::StoppableOpener open, std::string pendingFolder, RecordContext context,
         Warn warn);
  // Waits a bounded time for the records still being written (RecordWriter::Close). Every
  // record handed in is on disk by then; the wait only gets them into the store.
  ~RunLog();

  // The store `location` names (see FindHistoryPlace); null after a warning when no history can
  // be kept there. Returns at once: the store itself is opened by the writer.
  static std::shared_ptr<RunLog> Open(RecordContext context, const std::string& location,
                                      Warn warn);

  // The listener that records one run on the player at `place`: give it to the run's session
  // before its start. Where the place names no port or serial (a window's, a command's), the
  // disk's own are looked up. The record is handed to the writer at the run's end.
  std::shared_ptr<RunRecorder> Listener(const RunPlace& place);

  // Everything recorded so far has reached the store or the pending folder (for tests and for
  // a front end that wants to say so), waiting at most `wait`.
  bool WaitIdle(std::chrono::milliseconds wait) { return writer_->WaitIdle(wait); }

  // What a stop request at the program's end calls: the final wait for the records ends at once
  // (they stay in the pending folder). Safe from any thread, also once the log is gone.
  std::function<void()> EndWaitCall() const {
    return [writer = writer_] { writer->Hurry(); };
  }

 private:
  // Shared with the recorders' sinks: a recorder that outlives the log still has somewhere to
  // put its record (the pending folder, once the writer is closed).
  std::shared_ptr<RecordWriter> writer_;
  RecordContext context_;
};

// What a front end gives its sessions so that every run it starts is recorded as `context` says,
// in the store `location` names (empty: the default). Empty when no history can be kept there
// (said through `warn`; the runs go on unrecorded). The store stays open while the maker or a
// recorder it made lives; the last one waits a bounded time for the records still being written.
// `endWait`, when given, gets the call that ends that wait at once (for a stop request at the
// program's end), safe from any thread.
RunListenerMaker RecordRuns(RecordContext context, const std::string& location, Warn warn,
                            std::function<void()>* endWait = nullptr);

}  // namespace kma::history
