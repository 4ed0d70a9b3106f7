#include "history/sqlite_store.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "history/run_columns.h"
#include "history/run_query.h"
#include "history/store_path.h"
#include "platform/output_files.h"

namespace kma::history {
namespace {

// One prepared statement; finalised on the way out whatever happens.
class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    // A failed prepare leaves a null statement. SQLite's bind calls refuse null without harm and
    // Step turns it into SQLITE_ERROR, so callers can chain Bind and Run and test the result once.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Prepared() const { return stmt_ != nullptr; }
  Statement& Bind(int index, const std::string& text) {
    sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
  }
  Statement& Bind(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
  }
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_ERROR; }
  // Ready to run again with new values.
  Statement& Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    return *this;
  }
  // Binds the values in order from parameter 1.
  Statement& BindAll(const std::vector<ColumnValue>& values) {
    int index = 0;
    for (const ColumnValue& value : values) {
      std::visit([&](const auto& v) { Bind(++index, v); }, value);
    }
    return *this;
  }
  // Runs a statement that returns no rows; false on an error.
  bool Run() { return Step() == SQLITE_DONE; }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                : std::string();
  }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB or SQLITE_NULL.
  int Type(int column) const { return sqlite3_column_type(stmt_, column); }
  // The result column with this name, -1 when there is none.
  int Column(const char* name) const {
    for (int i = 0; i < sqlite3_column_count(stmt_); ++i) {
      const char* columnName = sqlite3_column_name(stmt_, i);
      if (columnName && std::strcmp(columnName, name) == 0) return i;
    }
    return -1;
  }
  std::int32_t Int32(int column) const { return sqlite3_column_int(stmt_, column); }
  double Real(int column) const { return sqlite3_column_double(stmt_, column); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs a fixed statement with no values of its own.
bool Execute(sqlite3* db, const char* sql) {
  Statement statement(db, sql);
  const int rc = statement.Step();
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

// SQLite's message describes the latest call on the connection, so take it before a ROLLBACK or
// another statement replaces it.
std::string Error(sqlite3* db, const std::string& what) {
  return what + ": " + sqlite3_errmsg(db);
}

// Each version's statements, applied in order to a file of the version before. A new file goes
// through all of them.
struct SchemaStep {
  int version;
  std::vector<const char*> statements;
};

const SchemaStep kSchemaSteps[] = {
    {1,
     {"CREATE TABLE runs(id TEXT PRIMARY KEY, started_ms INTEGER NOT NULL, "
      "ended_ms INTEGER NOT NULL, program TEXT NOT NULL, host TEXT NOT NULL, "
      "device TEXT NOT NULL, chip_code INTEGER NOT NULL, chip_count INTEGER NOT NULL, "
      "large_page INTEGER NOT NULL, unit_count INTEGER NOT NULL, "
      "row_address_cycles INTEGER NOT NULL, sectors_per_page INTEGER NOT NULL, "
      "block_shift INTEGER NOT NULL, sectors_per_block INTEGER NOT NULL, "
      "capacity_mb INTEGER NOT NULL, end_kind TEXT NOT NULL, message TEXT NOT NULL, "
      "requests INTEGER NOT NULL, seconds REAL NOT NULL)",
      "CREATE TABLE images(run_id TEXT NOT NULL REFERENCES runs(id), "
      "position INTEGER NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL, "
      "sha256 TEXT NOT NULL, PRIMARY KEY(run_id, position))",
      "CREATE TABLE copies(run_id TEXT NOT NULL REFERENCES runs(id), "
      "position INTEGER NOT NULL, image TEXT NOT NULL, backup INTEGER NOT NULL, "
      "area INTEGER NOT NULL, written INTEGER NOT NULL, read_back INTEGER NOT NULL, "
      "PRIMARY KEY(run_id, position))",
      "PRAGMA user_version = 1"}},
    {2,
     {"ALTER TABLE runs ADD COLUMN serial TEXT NOT NULL DEFAULT ''",
      "CREATE INDEX runs_started ON runs(started_ms)",
      "CREATE TABLE outbox(target TEXT NOT NULL, run_id TEXT NOT NULL REFERENCES runs(id), "
      "PRIMARY KEY(target, run_id))",
      "PRAGMA user_version = 2"}},
    {3,
     {"ALTER TABLE runs ADD COLUMN station TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE runs ADD COLUMN operator_name TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE runs ADD COLUMN lot TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE runs ADD COLUMN program_version TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE runs ADD COLUMN port_path TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE runs ADD COLUMN port_label TEXT NOT NULL DEFAULT ''",
      "ALTER TABLE runs ADD COLUMN recipe_digest TEXT NOT NULL DEFAULT ''",
      // A summary reads only these columns of the runs in its period: it is counted from an
      // index alone, of all runs or of the runs of one end (the failure causes too).
      "CREATE INDEX runs_summary ON runs(started_ms, end_kind, chip_code, station, lot, "
      "program)",
      "CREATE INDEX runs_ends ON runs(end_kind, started_ms, chip_code, station, message)",
      "PRAGMA user_version = 3"}},
};
static_assert(sizeof kSchemaSteps / sizeof kSchemaSteps[0] == kSqliteSchemaVersion);

// Brings the file up to the current schema in one transaction, so that two programs opening a
// new or old file at once neither clash nor see half a schema.
bool Migrate(sqlite3* db, std::string& error) {
  // IMMEDIATE takes the write lock before the version is read. A second program waits here and
  // then sees the finished version, instead of creating the same tables. If this fails no
  // transaction is open, so there is nothing to roll back.
  if (!Execute(db, "BEGIN IMMEDIATE")) {
    error = Error(db, "cannot lock the history file");
    return false;
  }
  // -1 marks a version that could not be read. A new file reports 0 and takes both steps; a file
  // at 1 skips the first and gets the serial column, index and outbox from the second.
  int version = -1;
  {
    Statement versionQuery(db, "PRAGMA user_version");
    if (versionQuery.Step() == SQLITE_ROW) version = versionQuery.Int32(0);
  }
  bool ok = version >= 0;
  if (!ok) error = Error(db, "cannot read the history file's version");
  if (version > kSqliteSchemaVersion) {
    error = "the history file was made by a newer version (schema " + std::to_string(version) +
            ", this program knows up to " + std::to_string(kSqliteSchemaVersion) + ")";
    ok = false;
  }
  for (const SchemaStep& step : kSchemaSteps) {
    if (!ok || step.version <= version) continue;
    for (const char* sql : step.statements) {
      if (!Execute(db, sql)) {
        error =
            Error(db, "cannot bring the history file to schema " + std::to_string(step.version));
        ok = false;
        break;
      }
    }
  }
  if (ok && !Execute(db, "COMMIT")) {
    error = Error(db, "cannot write the history file");
    ok = false;
  }
  if (!ok) Execute(db, "ROLLBACK");
  return ok;
}

// WAL: readers never wait for a writer, and writers queue on the busy time-out. The switch
// itself does not wait on that time-out: on a new file that other connections are setting up at
// the same moment (the runs of a station start together) it reports the file locked at once. It
// is tried again until the time-out has passed.
constexpr int kBusyPauseMs = 5;

bool SwitchToWal(sqlite3* db, const std::atomic<bool>* stop) {
  constexpr int kPauseMs = kBusyPauseMs;
  for (int waited = 0;; waited += kPauseMs) {
    Statement journal(db, "PRAGMA journal_mode = WAL");
    const int rc = journal.Step();
    if (rc == SQLITE_ROW && journal.Text(0) == "wal") return true;
    if ((rc & 0xFF) != SQLITE_BUSY || waited >= kSqliteBusyMilliseconds) return false;
    if (stop && stop->load()) return false;
    sqlite3_sleep(kPauseMs);
  }
}

// The run columns' names as a SELECT lists them. A file older than a column gives that
// column's empty value instead.
std::string RunSelectList(int fileVersion) {
  std::string list;
  for (const RunColumn& column : RunColumns()) {
    if (!list.empty()) list += ", ";
    if (column.sinceFileVersion > fileVersion) {
      // For a version 1 file, a text column named serial that came with version 2 is listed as "''
      // AS serial". The alias lets ReadRun find it by name like a stored column.
      list += column.type == ColumnType::kText ? "'' AS " : "0 AS ";
    }
    list += column.fileName;
  }
  return list;
}

// The run in the current row, read by column name. False, with what is wrong, when a value is
// missing or not of its column's type (a damaged file): nothing of it is trusted then.
bool ReadRun(const Statement& row, RunRecord& record, std::string& error) {
  for (const RunColumn& column : RunColumns()) {
    const int at = row.Column(column.fileName);
    ColumnValue value;
    // A column absent from the result is treated as NULL, which matches none of the branches below
    // and ends in the error.
    const int type = at < 0 ? SQLITE_NULL : row.Type(at);
    if (column.type == ColumnType::kText && type == SQLITE_TEXT) {
      value = row.Text(at);
    } else if (column.type == ColumnType::kReal &&
               (type == SQLITE_FLOAT || type == SQLITE_INTEGER)) {
      // Integers are accepted too, because RunSelectList gives a real column missing from an old
      // file as the literal 0, which SQLite types as an integer.
      value = row.Real(at);
    } else if (type == SQLITE_INTEGER && column.type != ColumnType::kText &&
               column.type != ColumnType::kReal) {
      value = row.Int(at);
    } else {
      error = std::string("the column ") + column.fileName + " does not hold a readable value";
      return false;
    }
    if (!column.set(record, value)) {
      error = std::string("the column ") + column.fileName + " holds a value out of range";
      return false;
    }
  }
  return true;
}

// A transaction that is rolled back unless committed.
class Transaction {
 public:
  explicit Transaction(sqlite3* db) : db_(db), begun_(Execute(db, "BEGIN IMMEDIATE")) {}
  ~Transaction() {
    // When BEGIN failed there is nothing of this object's to undo, so no ROLLBACK is sent.
    if (begun_ && !committed_) Execute(db_, "ROLLBACK");
  }
  bool Begun() const { return begun_; }
  // A COMMIT that fails, for instance on a busy file, leaves committed_ false, and the destructor
  // then rolls back.
  bool Commit() { return committed_ = Execute(db_, "COMMIT"); }

 private:
  sqlite3* db_;
  bool begun_;
  bool committed_ = false;
};

// After SQLite said it cannot write ("attempt to write a readonly database"), which of the
// files it writes it is: the history file, its write-ahead log or its shared-memory index, or
// else a hint at those two.
std::string UnwritableFile(sqlite3* db, const std::string& path) {
  if ((sqlite3_errcode(db) & 0xFF) != SQLITE_READONLY) return {};
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const std::string file = path + suffix;
    const std::filesystem::path name(std::u8string(file.begin(), file.end()));
    std::error_code ec;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(name, ec))) continue;
    // Opened for appending, nothing written: the system's own answer, whoever runs this.
    std::FILE* probe = std::fopen(file.c_str(), "ab");
    if (!probe) return " (" + file + " cannot be written: " + std::strerror(errno) + ")";
    std::fclose(probe);
  }
  return " (" + path + "-wal or " + path + "-shm beside it may not be writable for this user)";
}

// Whether an append that failed with `code` can pass when tried again: a value the file's
// rules refuse never does; a lock, a full disk, an interrupt or an I/O error may.
Refusal RefusalOf(int code) {
  switch (code & 0xFF) {
    case SQLITE_CONSTRAINT:
    case SQLITE_TOOBIG:
    case SQLITE_MISMATCH:
    case SQLITE_RANGE:
      return Refusal::kNeverPasses;
    default:
      return Refusal::kMayPassLater;
  }
}

}  // namespace

int SqliteStore::BusyWait(void* self, int count) {
  const auto* store = static_cast<const SqliteStore*>(self);
  if (store->interrupted_.load() || (store->stop_ && store->stop_->load()) ||
      count * kBusyPauseMs >= kSqliteBusyMilliseconds) {
    return 0;
  }
  sqlite3_sleep(kBusyPauseMs);
  return 1;
}

void SqliteStore::Interrupt() {
  interrupted_ = true;
  sqlite3_interrupt(db_);
}

std::unique_ptr<SqliteStore> SqliteStore::Open(const std::string& path, std::string& error,
                                               SqliteAccess access, StopFlag stop) {
  // Only a file of the user's own: never a device, a pipe or a link to elsewhere.
  if (!CheckStoreFile(path, error)) return nullptr;
  const bool write = access == SqliteAccess::kWrite;
  // Written, it is an output: a plain file of the user's or nothing yet, and no folder on the way
  // is a link another user planted in a shared folder.
  if (platform::OutputPlace place; write && !platform::FindOutputPlace(path, place, error)) {
    error = "the history file: " + error;
    return nullptr;
  }
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  if (write && file.has_parent_path()) {
    std::error_code ec;
    // The folder holds who ran what where: the user's alone.
    if (std::filesystem::create_directories(file.parent_path(), ec)) {
      std::filesystem::permissions(file.parent_path(), std::filesystem::perms::owner_all, ec);
    }
  }
  sqlite3* db = nullptr;
  const int flags = (write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
                    SQLITE_OPEN_FULLMUTEX | SQLITE_OPEN_NOFOLLOW;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    error = "cannot open the history file " + path + ": " +
            (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    sqlite3_close(db);
    return nullptr;
  }
  std::unique_ptr<SqliteStore> store(new SqliteStore(db, path));
  store->stop_ = std::move(stop);
  sqlite3_busy_handler(db, &SqliteStore::BusyWait, store.get());
  if (!write) {
    // A reader takes the file as it is: no schema is made, nothing is brought up to date.
    Statement versionQuery(db, "PRAGMA user_version");
    if (versionQuery.Step() != SQLITE_ROW) {
      error = Error(db, "cannot read the history file " + path);
      return nullptr;
    }
    store->version_ = versionQuery.Int32(0);
    if (store->version_ < 1 || store->version_ > kSqliteSchemaVersion) {
      error = "the history file " + path + " has a schema this program cannot read (" +
              std::to_string(store->version_) + ")";
      return nullptr;
    }
    return store;
  }
  if (!SwitchToWal(db, store->stop_.get())) {
    error = Error(db, "cannot put the history file " + path + " in WAL mode") +
            UnwritableFile(db, path);
    return nullptr;
  }
  if (!Execute(db, "PRAGMA foreign_keys = ON") || !Migrate(db, error)) {
    if (error.empty()) error = Error(db, "cannot set up the history file");
    error = path + ": " + error + UnwritableFile(db, path);
    return nullptr;
  }
  return store;
}

SqliteStore::SqliteStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

SqliteStore::~SqliteStore() {
  sqlite3_close(db_);
}

bool SqliteStore::Append(const RunRecord& record, std::string& note) {
  Refusal refusal;
  return AppendRecord(record, note, refusal);
}

bool SqliteStore::AppendRecord(const RunRecord& record, std::string& note, Refusal& refusal) {
  std::lock_guard lock(mutex_);
  return AppendLocked(record, nullptr, note, refusal);
}

bool SqliteStore::AppendForTarget(const RunRecord& record, const std::string& target,
                                  std::string& error) {
  Refusal refusal;
  return AppendForTarget(record, target, error, refusal);
}

bool SqliteStore::AppendForTarget(const RunRecord& record, const std::string& target,
                                  std::string& error, Refusal& refusal) {
  std::lock_guard lock(mutex_);
  return AppendLocked(record, &target, error, refusal);
}

namespace {

// The runs insert from the column list. Made at each append, not kept in a static: a writer's
// thread may append while the program's end destroys its statics.
std::string InsertRun() {
  std::string names, values;
  int index = 0;
  for (const RunColumn& column : RunColumns()) {
    if (index > 0) names += ", ", values += ", ";
    names += column.fileName;
    values += "?" + std::to_string(++index);
  }
  return "INSERT OR IGNORE INTO runs(" + names + ") VALUES(" + values + ")";
}

}  // namespace

bool SqliteStore::AppendLocked(const RunRecord& record, const std::string* target,
                               std::string& error, Refusal& refusal) {
  refusal = Refusal::kMayPassLater;
  if (interrupted_) {
    error = "cannot write the history file " + path_ + ": interrupted";
    return false;
  }
  Transaction transaction(db_);
  if (!transaction.Begun()) {
    error = Error(db_, "cannot write the history file " + path_) + UnwritableFile(db_, path_);
    return false;
  }
  const std::string insertRun = InsertRun();
  Statement run(db_, insertRun.c_str());
  int index = 0;
  for (const RunColumn& column : RunColumns()) {
    std::visit([&](const auto& value) { run.Bind(++index, value); }, column.get(record));
  }
  bool ok = run.Run();
  if (ok && sqlite3_changes(db_) == 1) {
    for (std::size_t i = 0; ok && i < record.images.size(); ++i) {
      const ImageRecord& image = record.images[i];
      Statement insert(db_,
                       "INSERT INTO images(run_id, position, name, size, sha256) "
                       "VALUES(?1, ?2, ?3, ?4, ?5)");
      ok = insert.Bind(1, record.id)
               .Bind(2, static_cast<std::int64_t>(i))
               .Bind(3, image.name)
               .Bind(4, image.size)
               .Bind(5, image.sha256)
               .Run();
    }
    for (std::size_t i = 0; ok && i < record.copies.size(); ++i) {
      const CopyRecord& copy = record.copies[i];
      Statement insert(db_,
                       "INSERT INTO copies(run_id, position, image, backup, area, written, "
                       "read_back) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)");
      ok = insert.Bind(1, record.id)
               .Bind(2, static_cast<std::int64_t>(i))
               .Bind(3, copy.image)
               .Bind(4, std::int64_t{copy.backup})
               .Bind(5, std::int64_t{copy.area})
               .Bind(6, std::int64_t{copy.written})
               .Bind(7, std::int64_t{copy.readBack})
               .Run();
    }
  }
  if (ok && target) {
    Statement outbox(db_, "INSERT OR IGNORE INTO outbox(target, run_id) VALUES(?1, ?2)");
    ok = outbox.Bind(1, *target).Bind(2, record.id).Run();
  }
  if (!ok || !transaction.Commit()) {
    refusal = RefusalOf(sqlite3_extended_errcode(db_));
    error = Error(db_, "cannot write the history file " + path_) + UnwritableFile(db_, path_);
    return false;
  }
  return true;
}

// The three statements that read a run back, prepared once for a whole listing.
struct SqliteStore::Loader {
  Loader(sqlite3* db, int version)
      : run(db, ("SELECT " + RunSelectList(version) + " FROM runs WHERE id = ?1").c_str()),
        images(db, "SELECT name, size, sha256 FROM images WHERE run_id = ?1 ORDER BY position"),
        copies(db,
               "SELECT image, backup, area, written, read_back FROM copies "
               "WHERE run_id = ?1 ORDER BY position") {}
  Statement run, images, copies;
};

bool SqliteStore::List(const HistoryQuery& query, std::vector<RunRecord>& records,
                       std::string& error) {
  std::lock_guard lock(mutex_);
  records.clear();
  // One read transaction, so that the list is one state of the file.
  if (!Execute(db_, "BEGIN")) {
    error = Error(db_, "cannot read the history file " + path_);
    return false;
  }
  std::vector<std::string> ids;
  bool ok = true;
  {
    const SqlStatement list = ListStatement({SqlDialect::kSqlite, version_}, query);
    Statement select(db_, list.sql.c_str());
    select.BindAll(list.values);
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) ids.push_back(select.Text(0));
    if (rc != SQLITE_DONE) {
      error = Error(db_, "cannot read the history file " + path_);
      ok = false;
    }
  }
  Loader loader(db_, version_);
  records.reserve(ids.size());
  for (std::size_t i = 0; ok && i < ids.size(); ++i) {
    RunRecord record;
    ok = LoadWith(loader, ids[i], record, error);
    if (ok) records.push_back(std::move(record));
  }
  Execute(db_, "COMMIT");
  return ok;
}

bool SqliteStore::Summarize(const HistoryQuery& query, SummaryPeriod period,
                            std::int64_t utcOffsetMs, HistorySummary& summary, std::string& error) {
  std::lock_guard lock(mutex_);
  summary = {};
  // One read transaction: every table of the summary counts the same records.
  if (!Execute(db_, "BEGIN")) {
    error = Error(db_, "cannot read the history file " + path_);
    return false;
  }
  const SummaryStatements statements =
      SummaryStatementsFor({SqlDialect::kSqlite, version_}, query, period, utcOffsetMs);
  auto read = [&](const SqlStatement& sql, std::vector<RunTally>& tallies) {
    Statement select(db_, sql.sql.c_str());
    select.BindAll(sql.values);
    int rc;
    while ((rc = select.Step()) == SQLITE_ROW) {
      tallies.push_back(
          {select.Type(0) == SQLITE_INTEGER ? std::to_string(select.Int(0)) : select.Text(0),
           select.Int(1), select.Int(2), select.Int(3), select.Int(4)});
    }
    return rc == SQLITE_DONE;
  };
  std::vector<RunTally> total;
  const bool ok = read(statements.total, total) && read(statements.periods, summary.periods) &&
                  read(statements.stations, summary.stations) &&
                  read(statements.chips, summary.chips) && read(statements.causes, summary.causes);
  if (!ok) error = Error(db_, "cannot read the history file " + path_);
  Execute(db_, "COMMIT");
  if (!total.empty()) summary.total = total.front();
  summary.total.key.clear();
  // A summary of no runs has no groups, not one empty group.
  if (summary.total.runs == 0) summary.stations.clear();
  return ok;
}

bool SqliteStore::Load(const std::string& id, RunRecord& record, std::string& error) {
  std::lock_guard lock(mutex_);
  return LoadLocked(id, record, error);
}

bool SqliteStore::LoadLocked(const std::string& id, RunRecord& record, std::string& error) {
  Loader loader(db_, version_);
  return LoadWith(loader, id, record, error);
}

bool SqliteStore::LoadWith(Loader& loader, const std::string& id, RunRecord& record,
                           std::string& error) {
  Statement& run = loader.run.Reset();
  run.Bind(1, id);
  if (run.Step() != SQLITE_ROW) {
    error = Error(db_, "cannot read run " + id + " from the history file " + path_);
    return false;
  }
  record = {};
  if (!ReadRun(run, record, error)) {
    error = "run " + id + " in the history file " + path_ + " cannot be read: " + error;
    return false;
  }
  Statement& images = loader.images.Reset();
  images.Bind(1, id);
  int rc;
  while ((rc = images.Step()) == SQLITE_ROW) {
    record.images.push_back({images.Text(0), images.Int(1), images.Text(2)});
  }
  if (rc != SQLITE_DONE) {
    error = Error(db_, "cannot read the history file " + path_);
    return false;
  }
  Statement& copies = loader.copies.Reset();
  copies.Bind(1, id);
  while ((rc = copies.Step()) == SQLITE_ROW) {
    record.copies.push_back({copies.Text(0), copies.Int(1) != 0, copies.Int32(2),
                             copies.Int(3) != 0, copies.Int(4) != 0});
  }
  if (rc != SQLITE_DONE) {
    error = Error(db_, "cannot read the history file " + path_);
    return false;
  }
  return true;
}

bool SqliteStore::Pending(const std::string& target, std::vector<std::string>& ids,
                          std::string& error) {
  std::lock_guard lock(mutex_);
  ids.clear();
  // Oldest run first, so a sender going down the list keeps the order of the runs. The join
  // supplies the start time, which the outbox does not hold.
  Statement select(db_,
                   "SELECT o.run_id FROM outbox o JOIN runs r ON r.id = o.run_id "
                   "WHERE o.target = ?1 ORDER BY r.started_ms, r.id");
  select.Bind(1, target);
  int rc;
  while ((rc = select.Step()) == SQLITE_ROW) ids.push_back(select.Text(0));
  if (rc != SQLITE_DONE) {
    error = Error(db_, "cannot read the outbox of " + path_);
    return false;
  }
  return true;
}

bool SqliteStore::MarkSent(const std::string& id, const std::string& target, std::string& error) {
  std::lock_guard lock(mutex_);
  Statement remove(db_, "DELETE FROM outbox WHERE target = ?1 AND run_id = ?2");
  // Deleting an entry that is not there also succeeds, so marking a run twice is harmless. The run
  // itself stays in the history.
  if (!remove.Bind(1, target).Bind(2, id).Run()) {
    error = Error(db_, "cannot write the outbox of " + path_);
    return false;
  }
  return true;
}

std::unique_ptr<HistoryStore> OpenSqliteStore(const std::string& path, std::string& error) {
  return SqliteStore::Open(path, error);
}

std::unique_ptr<HistoryStore> OpenSqliteReader(const std::string& path, std::string& error) {
  // SQLite refuses writes on this connection, so appending a run through the returned store yields
  // false and an error text.
  return SqliteStore::Open(path, error, SqliteAccess::kRead);
}

}  // namespace kma::history
