#pragma once
// The history as a front end uses it: the store a location names and the recorders of the
// runs going on. Opening the store and appending never stop a run: what goes wrong is told
// through `warn` (a line on standard error, say) and the run goes on unrecorded.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "downloader/job/download_job.h"
#include "history/history_store.h"
#include "history/run_recorder.h"

namespace kma::history {

using Warn = std::function<void(const std::string& text)>;

class RunLog {
 public:
  RunLog(std::shared_ptr<HistoryStore> store, std::string program, Warn warn);

  // The store `location` names (see OpenHistoryStore); null after a warning when it cannot be
  // opened.
  static std::shared_ptr<RunLog> Open(const std::string& program, const std::string& location,
                                      Warn warn);

  // Watches the run `job` is about to start on `device` (its node, letter or simulated
  // player's string; a /dev node's USB serial number is looked up): call it once the job is
  // prepared and attached to its worker. The record is appended at the run's end. The log
  // keeps the recorder until the next run of the same job, so callers need not hold it.
  std::shared_ptr<RunRecorder> Watch(DownloadJob& job, const std::string& device);

  HistoryStore& Store() { return *store_; }

 private:
  void Append(const RunRecord& record);

  std::shared_ptr<HistoryStore> store_;
  std::string program_;
  Warn warn_;
  std::mutex mutex_;
  std::map<const DownloadJob*, std::shared_ptr<RunRecorder>> recorders_;
};

}  // namespace kma::history
