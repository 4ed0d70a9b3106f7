#pragma once
// Recording kmaflash's runs in the history. Builds without history record nothing.

#include <functional>
#include <string>

#include "downloader/job/download_job.h"
#include "tools/kmaflash/commands.h"

namespace kma::tool {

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

// Starts recording the run `job` is about to start on `device`, into the store `location`
// names (empty: the default). Call it once the job is prepared and attached to its worker; call
// what it returns once the worker has been joined (it does nothing when the run's end reports
// have recorded it already). Problems are said on standard error; the run goes on regardless.
// The record is written off the run's threads; when the returned function is destroyed, the
// program waits a bounded time for it, and what is not written by then waits for a later run.
std::function<void()> RecordRun(const std::string& program, const std::string& device,
                                const std::string& location, DownloadJob& job);

}  // namespace kma::tool
