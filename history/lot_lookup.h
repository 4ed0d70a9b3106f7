#pragma once
// Whether a player was written in a lot already: what a station asks of the history for each
// player it is about to write, so that one written twice in a lot is marked (the run goes on).

#include <functional>
#include <string>

#include "history/history_store.h"
#include "history/record_writer.h"

namespace kma::history {

// The question for the store `location` names (empty: the default): does it hold a done record
// of `serial` in `lot`? The store is opened at the first question; while it cannot be read the
// answer is no (said through `warn` once), and it is tried again at the next. Safe from any thread;
// it may wait on the store, so ask it off the station's own thread.
std::function<bool(const std::string& serial)> WrittenInLot(const std::string& location,
                                                            const std::string& lot, Warn warn);

}  // namespace kma::history
