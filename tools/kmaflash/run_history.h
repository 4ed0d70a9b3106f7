#pragma once
// The history option of kmaflash's commands; the runs are recorded through history::RecordRuns.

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

}  // namespace kma::tool
