#include "station/station_history.h"

#if KMA_HAVE_HISTORY
#include <memory>

#include "history/run_log.h"
#endif

namespace kma::station {

#if KMA_HAVE_HISTORY
RunWatcher WatchRunsInHistory(const std::string& program, const std::string& location,
                              const std::function<void(const std::string&)>& warn,
                              const history::RecordContext& context) {
  std::shared_ptr<history::RunLog> log = history::RunLog::Open(program, location, warn, context);
  if (!log) return {};
  // The log lives as long as the watcher and its copies; each run's end hands its record to it.
  return [log](const RunPlace& place, DownloadJob& job) -> std::function<void()> {
    std::shared_ptr<history::RunRecorder> recorder =
        log->Watch(job, place.device, place.port, place.label);
    return [recorder] { recorder->Finish(); };
  };
}
#else
RunWatcher WatchRunsInHistory(const std::string&, const std::string&,
                              const std::function<void(const std::string&)>&,
                              const history::RecordContext&) {
  return {};
}
#endif

}  // namespace kma::station
