#pragma once
// Where run records go. One record per run, appended once at the run's end and never changed.
// Every call is safe from several threads at once; errors come back as text.

#include <memory>
#include <string>
#include <vector>

#include "history/run_record.h"

namespace kma::history {

class HistoryStore {
 public:
  virtual ~HistoryStore() = default;

  // Keeps the record. False with the reason when it could not be kept anywhere. True when it is
  // kept; `note` may still say something worth telling (a server that is away and the records
  // that wait for it). A record whose id is stored already is left as it was.
  virtual bool Append(const RunRecord& record, std::string& note) = 0;

  // The records the query asks for, newest first. False with the reason when the store could
  // not be read.
  virtual bool List(const HistoryQuery& query, std::vector<RunRecord>& records,
                    std::string& error) = 0;

  // What the store is, for messages: a file's path, or a server's URL with its password masked.
  virtual std::string Describe() const = 0;
};

// The SQLite file `path`, made with its folder when missing; an older file is brought up to
// the current schema. Null with the reason when it cannot be opened.
std::unique_ptr<HistoryStore> OpenSqliteStore(const std::string& path, std::string& error);

// The PostgreSQL database at `url` (postgresql://... or a key=value connection string), with
// the SQLite file `outboxPath` as this station's own copy and as the outbox of records the
// server has not taken yet. Connects at the first use; the schema is made when missing.
std::unique_ptr<HistoryStore> OpenPostgresStore(const std::string& url,
                                                const std::string& outboxPath, std::string& error);

// The default file: $XDG_STATE_HOME/kma2700/history.db, or ~/.local/state/kma2700/history.db
// when XDG_STATE_HOME is unset or not absolute. Empty when neither can be told.
std::string DefaultHistoryPath();

// The environment variable that names the store when no --history option does.
inline constexpr char kHistoryEnvironment[] = "KMA_HISTORY";

// True for a PostgreSQL location (postgresql://, postgres:// or a key=value string).
bool IsPostgresLocation(const std::string& location);

// Opens the store `location` names: a PostgreSQL URL (with the default file as its outbox), or
// the path of a SQLite file; empty means KMA_HISTORY, then the default file. Null with the
// reason (passwords masked) when it cannot be opened.
std::unique_ptr<HistoryStore> OpenHistoryStore(const std::string& location, std::string& error);

}  // namespace kma::history
