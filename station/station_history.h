#pragma once
// A station's runs in the history: one store, opened once, written by one writer off the
// players' workers.

#include <functional>
#include <string>

#include "history/record_context.h"
#include "station/station.h"

namespace kma::station {

// What StationOptions::watchRun takes: every run of the station recorded as `program` in the
// store `location` names (empty: the default). Empty when the store cannot be opened (said
// through `warn`; the station runs without a history) and in builds that keep no history.
// Every record carries `context`, and the port and label of its player.
RunWatcher WatchRunsInHistory(const std::string& program, const std::string& location,
                              const std::function<void(const std::string&)>& warn,
                              const history::RecordContext& context = {});

// What StationOptions::writtenInLot takes: whether the store `location` names holds a done
// record of the serial in `lot`. The store is opened at the first question; one that cannot be
// read answers no (said through `warn` once). Empty in builds that keep no history.
std::function<bool(const std::string& serial)> LookUpWrittenInLot(
    const std::string& location, const std::string& lot,
    const std::function<void(const std::string&)>& warn);

}  // namespace kma::station
