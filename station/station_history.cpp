#include "station/station_history.h"

#if KMA_HAVE_HISTORY
#include <algorithm>
#include <memory>
#include <mutex>

#include "history/history_store.h"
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
        log->Watch(job, place.device, place.port, place.label, place.serial);
    return [recorder] { recorder->Finish(); };
  };
}
std::function<bool(const std::string& serial)> LookUpWrittenInLot(
    const std::string& location, const std::string& lot,
    const std::function<void(const std::string&)>& warn) {
  struct Lookup {
    std::mutex mutex;
    std::unique_ptr<history::HistoryStore> store;
    bool failed = false;
  };
  auto lookup = std::make_shared<Lookup>();
  return [lookup, location, lot, warn](const std::string& serial) {
    std::lock_guard lock(lookup->mutex);
    if (!lookup->store && !lookup->failed) {
      std::string error;
      lookup->store = history::OpenHistoryStore(location, error);
      if (!lookup->store) {
        lookup->failed = true;
        if (warn) warn("players written before in this lot are not looked up: " + error);
      }
    }
    if (!lookup->store) return false;
    history::HistoryQuery query;
    query.device = serial;
    std::vector<history::RunRecord> records;
    std::string error;
    if (!lookup->store->List(query, records, error)) return false;
    return std::any_of(records.begin(), records.end(), [&](const history::RunRecord& record) {
      return record.serial == serial && record.lot == lot && record.end == history::kEndDone;
    });
  };
}
#else
RunWatcher WatchRunsInHistory(const std::string&, const std::string&,
                              const std::function<void(const std::string&)>&,
                              const history::RecordContext&) {
  return {};
}

std::function<bool(const std::string& serial)> LookUpWrittenInLot(
    const std::string&, const std::string&, const std::function<void(const std::string&)>&) {
  return {};
}
#endif

}  // namespace kma::station
