#pragma once
// The SQLite back end: one file per user, shared by every program that records runs. WAL and a
// busy time-out let several programs append at once; each append is one transaction. The file
// also holds the outbox of a PostgreSQL store: the ids of records a server has not taken yet.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "history/history_store.h"

struct sqlite3;

namespace kma::history {

// The schema this build writes. Version 1 had no serial numbers and no outbox; version 2 no
// station, operator, lot, program version, port, recipe, and no summary indexes.
inline constexpr int kSqliteSchemaVersion = 3;

// How long an append waits for another program's transaction before it gives up. Short: a
// record that cannot be written in this time waits in the pending folder for a later try (see
// RecordWriter), and nothing waits on the writer.
inline constexpr int kSqliteBusyMilliseconds = 3000;

// A reader opens an existing file read-only and changes nothing in it, its schema neither.
enum class SqliteAccess { kWrite, kRead };

class SqliteStore final : public HistoryStore {
 public:
  // Opens (or makes) the file and brings its schema up to date; a reader only opens a file
  // that exists. Null with the reason when the path is not a regular file (a link, a device),
  // the file cannot be opened, or was made by a newer version.
  // Its waits on another program's lock give up once `stop` is set.
  static std::unique_ptr<SqliteStore> Open(const std::string& path, std::string& error,
                                           SqliteAccess access = SqliteAccess::kWrite,
                                           StopFlag stop = nullptr);
  ~SqliteStore() override;

  bool Append(const RunRecord& record, std::string& note) override;
  bool AppendRecord(const RunRecord& record, std::string& note, Refusal& refusal) override;
  bool List(const HistoryQuery& query, std::vector<RunRecord>& records,
            std::string& error) override;
  bool Summarize(const HistoryQuery& query, SummaryPeriod period, std::int64_t utcOffsetMs,
                 HistorySummary& summary, std::string& error) override;
  std::string Describe() const override { return path_; }
  // A statement in progress, or waiting on another program's lock, gives up at once; so does
  // every later one.
  void Interrupt() override;

  // Appends the record and, in the same transaction, puts its id in the outbox of `target`
  // (also when the record was stored before without it).
  bool AppendForTarget(const RunRecord& record, const std::string& target, std::string& error);
  bool AppendForTarget(const RunRecord& record, const std::string& target, std::string& error,
                       Refusal& refusal);
  // The ids waiting for `target`, oldest record first.
  bool Pending(const std::string& target, std::vector<std::string>& ids, std::string& error);
  // The record with this id; false when there is none or it cannot be read.
  bool Load(const std::string& id, RunRecord& record, std::string& error);
  // The target has taken the record: its id leaves the outbox.
  bool MarkSent(const std::string& id, const std::string& target, std::string& error);

 private:
  SqliteStore(sqlite3* db, std::string path);
  bool AppendLocked(const RunRecord& record, const std::string* target, std::string& error,
                    Refusal& refusal);
  static int BusyWait(void* store, int count);
  bool LoadLocked(const std::string& id, RunRecord& record, std::string& error);
  struct Loader;
  bool LoadWith(Loader& loader, const std::string& id, RunRecord& record, std::string& error);

  sqlite3* db_;
  std::string path_;
  int version_ = kSqliteSchemaVersion;  // the file's schema
  std::mutex mutex_;
  std::atomic<bool> interrupted_{false};
  StopFlag stop_;
};

}  // namespace kma::history
