#include "history/lot_lookup.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

namespace kma::history {

std::function<bool(const std::string& serial)> WrittenInLot(const std::string& location,
                                                            const std::string& lot, Warn warn) {
  struct Lookup {
    std::mutex mutex;
    std::unique_ptr<HistoryStore> store;
    bool warned = false;
  };
  auto lookup = std::make_shared<Lookup>();
  return [lookup, location, lot, warn](const std::string& serial) {
    if (serial.empty() || lot.empty()) return false;
    std::lock_guard lock(lookup->mutex);
    if (!lookup->store) {
      // Asked again at the next player: the store may come (a server back, a file made).
      std::string error;
      lookup->store = OpenHistoryReader(location, error);
      if (!lookup->store) {
        if (warn && !lookup->warned) {
          warn("players written before in this lot are not looked up: " + error);
        }
        lookup->warned = true;
        return false;
      }
    }
    HistoryQuery query;
    query.device = serial;
    query.lot = lot;
    query.end = kEndDone;
    std::vector<RunRecord> records;
    std::string error;
    if (!lookup->store->List(query, records, error)) return false;
    // The device filter also matches parts of names: the serial must be the player's own.
    return std::any_of(records.begin(), records.end(), [&](const RunRecord& record) {
      return record.serial == serial && record.lot == lot && record.end == kEndDone;
    });
  };
}

}  // namespace kma::history
