#pragma once
// Where run records go. One record per run, appended once at the run's end and never changed.
// Every call is safe from several threads at once; errors come back as text.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "history/run_record.h"

namespace kma::history {

// Whether a record a store did not take may be taken when tried again.
enum class Refusal {
  kMayPassLater,  // the store is away, locked, out of time or interrupted
  kNeverPasses,   // the store can never take this record (a value it refuses)
};

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;

  // Keeps the record. False with the reason when it could not be kept anywhere. True when it is
  // kept; `note` may still say something worth telling (a server that is away and the records
  // that wait for it). A record whose id is stored already is left as it was.
  virtual bool Append(const RunRecord& record, std::string& note) = 0;

  // As Append; when the record is not kept, `refusal` says whether trying again can help. A
  // store that cannot tell says it may.
  virtual bool AppendRecord(const RunRecord& record, std::string& note, Refusal& refusal) {
    refusal = Refusal::kMayPassLater;
    return Append(record, note);
  }

  // The records the query asks for, newest first. False with the reason when the store could
  // not be read.
  virtual bool List(const HistoryQuery& query, std::vector<RunRecord>& records,
                    std::string& error) = 0;

  // The records the query matches, counted by the store (its limit is not used). False with
  // the reason when the store could not be read. This default counts what List gives.
  virtual bool Summarize(const HistoryQuery& query, SummaryPeriod period, std::int64_t utcOffsetMs,
                         HistorySummary& summary, std::string& error);

  // What the store is, for messages: a file's path, or a server's URL with its password masked.
  virtual std::string Describe() const = 0;

  // Asks a call in progress on another thread to give up soon: a server's statement is
  // cancelled. The call then fails as it would on a lost connection. Safe from any thread.
  virtual void Interrupt() {}
};

// Set by the program's end to make a store's open give up waiting (on another program's lock of
// its file): the open then fails as on a lock that lasted too long.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

// The SQLite file `path`, made with its folder when missing; an older file is brought up to
// the current schema. Null with the reason when it cannot be opened or is not a regular file.
std::unique_ptr<HistoryStore> OpenSqliteStore(const std::string& path, std::string& error);

// The existing SQLite file `path`, read-only: nothing is made or changed.
std::unique_ptr<HistoryStore> OpenSqliteReader(const std::string& path, std::string& error);

// The PostgreSQL database at `url` (postgresql://... or a key=value connection string), with
// the SQLite file `outboxPath` as this station's own copy and as the outbox of records the
// server has not taken yet. Connects at the first use; the schema is made when missing. When
// the file cannot be opened (or `outboxPath` is empty) records go to the server directly.
std::unique_ptr<HistoryStore> OpenPostgresStore(const std::string& url,
                                                const std::string& outboxPath, std::string& error);
std::unique_ptr<HistoryStore> OpenPostgresStore(const std::string& url,
                                                const std::string& outboxPath, std::string& error,
                                                StopFlag stop);

// The PostgreSQL database at `url`, for listing only: nothing is made or sent.
std::unique_ptr<HistoryStore> OpenPostgresReader(const std::string& url, std::string& error);

// Empty where this build can keep the history on a PostgreSQL server; otherwise the one line
// that says it cannot (a build without a client library), and the two calls above give it.
std::string PostgresUnavailable();

// The default file, history.db in the user's data folder (platform/user_files.h): Linux
// $XDG_STATE_HOME/kma2700/history.db, or ~/.local/state/kma2700/history.db when XDG_STATE_HOME
// is unset or not absolute; Windows %LOCALAPPDATA%\KMA2700\history.db. Empty when the folder
// cannot be told (the second form says why).
std::string DefaultHistoryPath();
std::string DefaultHistoryPath(std::string& error);

// The environment variable that names the store when no --history option does.
inline constexpr char kHistoryEnvironment[] = "KMA_HISTORY";

// True for a PostgreSQL location (postgresql://, postgres:// or a key=value string).
bool IsPostgresLocation(const std::string& location);

// Where the history a location names is kept. `location` is a SQLite file's path or a server's
// URL; `localFile` the SQLite file that is the store or the server's outbox (empty: none);
// `pendingFolder` where records wait that no store could take (empty: nowhere).
struct HistoryPlace {
  bool server = false;
  bool named = false;  // named by --history or KMA_HISTORY, not the default file
  std::string location;
  std::string localFile;
  std::string pendingFolder;
};

// The place `location` names: a PostgreSQL URL (with the default file as its outbox), or the
// path of a SQLite file; empty means KMA_HISTORY, then the default file. Run as root, the
// default file is used only in a folder that root alone can change. False with the reason
// (passwords masked) when no history can be kept.
bool FindHistoryPlace(const std::string& location, HistoryPlace& place, std::string& error);

// A store named by the person (`location`, else KMA_HISTORY) whose folder does not exist is a
// typo far more often than a wish: a record kept there is kept where nobody looks, and making
// the folders would hide the typo. False with the reason for a named SQLite file (a server's
// own file is its outbox, the default file) whose folder does not exist or is no folder. True
// for the default file, whose folder is made when missing, and for a server. Nothing is made.
bool CheckNamedStore(const std::string& location, std::string& error);
bool CheckNamedStore(const HistoryPlace& place, std::string& error);

// Opens the store at `place` for appending. Null with the reason when it cannot be opened. The
// open and the store's waits give up once `stop` is set.
std::unique_ptr<HistoryStore> OpenHistoryStore(const HistoryPlace& place, std::string& error);
std::unique_ptr<HistoryStore> OpenHistoryStore(const HistoryPlace& place, std::string& error,
                                               StopFlag stop);

// The same from a location (see FindHistoryPlace).
std::unique_ptr<HistoryStore> OpenHistoryStore(const std::string& location, std::string& error);

// Opens the store `location` names for listing: read-only, never made. A SQLite file that does
// not exist yet is an empty history, unless it was named and its folder does not exist either
// (CheckNamedStore).
std::unique_ptr<HistoryStore> OpenHistoryReader(const std::string& location, std::string& error);

}  // namespace kma::history
