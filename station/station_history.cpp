#include "station/station_history.h"

#if KMA_HAVE_HISTORY
#include <memory>

#include "history/run_log.h"
#endif

namespace kma::station {

#if KMA_HAVE_HISTORY
RunWatcher WatchRunsInHistory(const std::string& program, const std::string& location,
                              const std::function<void(const std::string&)>& warn,
                              std::function<void()>* endWait) {
  std::shared_ptr<history::RunLog> log = history::RunLog::Open(program, location, warn);
  if (!log) return {};
  if (endWait) *endWait = log->EndWaitCall();
  // The log lives as long as the watcher and its copies; each run's end hands its record to it.
  return [log](const std::string& device, DownloadJob& job) -> std::function<void()> {
    std::shared_ptr<history::RunRecorder> recorder = log->Watch(job, device);
    return [recorder] { recorder->Finish(); };
  };
}
#else
RunWatcher WatchRunsInHistory(const std::string&, const std::string&,
                              const std::function<void(const std::string&)>&,
                              std::function<void()>*) {
  return {};
}
#endif

}  // namespace kma::station
