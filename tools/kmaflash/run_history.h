#pragma once
// Recording kmaflash's runs in the history. Builds without history record nothing.

#include <functional>
#include <string>

#include "downloader/job/download_job.h"
#include "history/record_context.h"

namespace CLI {
class App;
}

namespace kma::tool {

// What every record of a command's runs carries, as its options give it.
struct RecordOptions {
  std::string station;  // --station-name; empty: the host name
  std::string operatorName;
  std::string lot;

  history::RecordContext Context(const std::string& recipeDigest = {}) const {
    history::RecordContext context;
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

// Starts recording the run `job` is about to start on `device`, into the store `location`
// names (empty: the default). Call it once the job is prepared and attached to its worker; call
// what it returns once the worker has been joined (it does nothing when the run's end reports
// have recorded it already). Problems are said on standard error; the run goes on regardless.
// The record is written off the run's threads; when the returned function is destroyed, the
// program waits a bounded time for it, and what is not written by then waits for a later run.
// Every record carries `context`.
std::function<void()> RecordRun(const std::string& program, const std::string& device,
                                const std::string& location, DownloadJob& job,
                                const history::RecordContext& context = {});

}  // namespace kma::tool
