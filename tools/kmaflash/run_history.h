#pragma once
// The history option of kmaflash's commands and the checks around it; the runs are recorded
// through history::RecordRuns.

#include <string>

#include "history/record_context.h"
#include "tools/kmaflash/commands.h"

namespace CLI {
class App;
}

namespace kma::tool {

// What every record of a command's runs carries, as its options give it.
struct RecordOptions {
  std::string station;  // --station-name; empty: the host name
  std::string operatorName;
  std::string lot;

  history::RecordContext Context(std::string program, const std::string& recipeDigest = {}) const {
    history::RecordContext context;
    context.program = std::move(program);
    context.station = station;
    context.operatorName = operatorName;
    context.lot = lot;
    context.recipeDigest = recipeDigest;
    return context;
  }
};

// --station-name NAME, --operator NAME and --lot LOT on `command`.
void AddRecordOptions(CLI::App& command, RecordOptions& options);

// The --history option's help text, shared by the commands that take it.
// The Windows build has no PostgreSQL client and keeps the default file elsewhere.
inline constexpr char kHistoryOptionHelp[] =
#ifdef _WIN32
    "Where runs are recorded: a SQLite file (default: %KMA_HISTORY%, then history.db in "
    "%LOCALAPPDATA%\\KMA2700)";
#else
    "Where runs are recorded: a SQLite file or postgresql://... (default: $KMA_HISTORY, then "
    "the file in $XDG_STATE_HOME/kma2700)";
#endif

// `run`, or, when the store `location` (else KMA_HISTORY) names is a file in a folder that does
// not exist, a run that says so on standard error and ends with the usage error status before
// anything is opened: a record kept there would be lost to whoever looks for it.
CommandRun CheckHistoryStore(const std::string& location, CommandRun run);

// The line that ends a download: where its record is, and how to see it. Empty when no history
// is kept, or when records wait in the pending folder for the store (warnings said why).
std::string RecordedInLine(const std::string& location);

}  // namespace kma::tool
