// The guest's kmaflash keeps no history (SQLite and libpq come as shared libraries only): its
// front ends are given no recorder and no lookup, as when no history can be kept.
#include "history/lot_lookup.h"
#include "history/run_log.h"

namespace kma::history {

RunListenerMaker RecordRuns(RecordContext, const std::string&, Warn, std::function<void()>*) {
  return {};
}

std::function<bool(const std::string& serial)> WrittenInLot(const std::string&, const std::string&,
                                                            Warn) {
  return {};
}

}  // namespace kma::history
