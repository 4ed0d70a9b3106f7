// The PostgreSQL back end: records shared by many stations in one database. Each record is
// first kept in the station's own SQLite file together with an outbox entry, then sent; it
// leaves the outbox once the server has committed it. The record's id is the server's primary
// key, so a record sent again (after a lost answer, or by two programs at once) is stored once.

#include <libpq-fe.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "history/history_store.h"
#include "history/location_text.h"
#include "history/postgres_client.h"
#include "history/run_columns.h"
#include "history/run_query.h"
#include "history/sqlite_store.h"

namespace kma::history {
namespace {

// The schema this build writes on the server. Version 1 had no station, operator, lot, program
// version, port or recipe, and no summary indexes.
constexpr int kServerSchemaVersion = 2;
// Seconds to wait for a server before the records wait in the outbox instead; a location that
// sets connect_timeout itself wins.
constexpr char kConnectTimeoutSeconds[] = "5";
// Milliseconds a sent request may go unanswered before the connection counts as lost (a server
// or a network that went away without a word).
constexpr char kTcpUserTimeoutMs[] = "10000";
// Every statement is given up after these times (milliseconds): a record waits in the outbox
// rather than behind another client's lock. A location that sets options itself wins.
constexpr char kStatementTimeouts[] = "-c statement_timeout=5000 -c lock_timeout=3000";
// Serialises schema creation between stations that meet an empty database at once.
constexpr char kSchemaLockKey[] = "27002700";

struct ClearResult {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

using Parameter = std::optional<std::string>;  // nothing: SQL NULL

std::string Number(std::int64_t value) {
  return std::to_string(value);
}

std::string RealText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

const char* BoolText(bool value) {
  return value ? "true" : "false";
}

// A whole number as the server writes it; nothing for anything else (a damaged table).
std::optional<std::int64_t> ParseInteger(const char* text) {
  std::int64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [at, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || at != end || at == text) return std::nullopt;
  return value;
}

std::optional<double> ParseReal(const char* text) {
  double value = 0;
  const char* end = text + std::strlen(text);
  const auto [at, ec] = std::from_chars(text, end, value);
  if (ec != std::errc() || at != end || at == text) return std::nullopt;
  return value;
}

// The runs table from the column list; the first column is the key.
std::string RunsTable() {
  std::string sql = "CREATE TABLE IF NOT EXISTS kma_runs(";
  bool first = true;
  for (const RunColumn& column : RunColumns()) {
    if (!first) sql += ", ";
    sql += std::string(column.serverName) + " " + ServerTypeName(column.type) +
           (first ? " PRIMARY KEY" : " NOT NULL");
    first = false;
  }
  return sql + ")";
}

// The runs insert from the column list: times go as milliseconds since 1970.
std::string InsertRun() {
  std::string names, values;
  int index = 0;
  for (const RunColumn& column : RunColumns()) {
    const std::string parameter = "$" + std::to_string(++index);
    names += (index > 1 ? ", " : "") + std::string(column.serverName);
    values += index > 1 ? ", " : "";
    values += column.type == ColumnType::kTime
                  ? "timestamptz 'epoch' + " + parameter + "::bigint * interval '1 ms'"
                  : parameter;
  }
  return "INSERT INTO kma_runs(" + names + ") VALUES(" + values + ") ON CONFLICT (id) DO NOTHING";
}

// The runs select list: every column under its own name, times as milliseconds since 1970. A
// server older than a column gives that column's empty value instead.
std::string SelectRuns(int serverVersion) {
  std::string list;
  for (const RunColumn& column : RunColumns()) {
    if (!list.empty()) list += ", ";
    if (column.sinceServerVersion > serverVersion) {
      list += std::string(column.type == ColumnType::kText ? "''::text AS " : "0 AS ") +
              column.serverName;
      continue;
    }
    list += column.type == ColumnType::kTime
                ? "(extract(epoch FROM " + std::string(column.serverName) +
                      ") * 1000)::bigint AS " + column.serverName
                : std::string(column.serverName);
  }
  return "SELECT " + list + " FROM kma_runs ";
}

// The tables and index, each made when missing.
const std::vector<std::string>& ServerSchema() {
  static const std::vector<std::string> statements = {
      "CREATE TABLE IF NOT EXISTS kma_history_schema(version integer NOT NULL)",
      RunsTable(),
      "CREATE INDEX IF NOT EXISTS kma_runs_started ON kma_runs(started_at)",
      "CREATE TABLE IF NOT EXISTS kma_run_images(run_id text NOT NULL REFERENCES kma_runs(id), "
      "position integer NOT NULL, name text NOT NULL, size bigint NOT NULL, "
      "sha256 text NOT NULL, PRIMARY KEY(run_id, position))",
      "CREATE TABLE IF NOT EXISTS kma_run_copies(run_id text NOT NULL REFERENCES kma_runs(id), "
      "position integer NOT NULL, image text NOT NULL, backup boolean NOT NULL, "
      "area integer NOT NULL, written boolean NOT NULL, read_back boolean NOT NULL, "
      "PRIMARY KEY(run_id, position))",
  };
  return statements;
}

// Each later version's statements, applied in order to a server of the version before; a new
// server's tables have every column already, and its statements change nothing there.
struct ServerStep {
  int version;
  std::vector<const char*> statements;
};

const ServerStep kServerSteps[] = {
    {2,
     {"ALTER TABLE kma_runs ADD COLUMN IF NOT EXISTS station text NOT NULL DEFAULT ''",
      "ALTER TABLE kma_runs ADD COLUMN IF NOT EXISTS operator_name text NOT NULL DEFAULT ''",
      "ALTER TABLE kma_runs ADD COLUMN IF NOT EXISTS lot text NOT NULL DEFAULT ''",
      "ALTER TABLE kma_runs ADD COLUMN IF NOT EXISTS program_version text NOT NULL DEFAULT ''",
      "ALTER TABLE kma_runs ADD COLUMN IF NOT EXISTS port_path text NOT NULL DEFAULT ''",
      "ALTER TABLE kma_runs ADD COLUMN IF NOT EXISTS port_label text NOT NULL DEFAULT ''",
      "ALTER TABLE kma_runs ADD COLUMN IF NOT EXISTS recipe_digest text NOT NULL DEFAULT ''",
      // A summary's periods, stations and chips are counted from the index alone; the failure
      // causes are found by their end first.
      "CREATE INDEX IF NOT EXISTS kma_runs_summary ON kma_runs(started_at, end_kind, chip_code, "
      "station, lot, program)",
      "CREATE INDEX IF NOT EXISTS kma_runs_failed ON kma_runs(end_kind, started_at)"}},
};
static_assert(sizeof kServerSteps / sizeof kServerSteps[0] == kServerSchemaVersion - 1);

std::string ParameterText(const ColumnValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return Number(*number);
  return RealText(std::get<double>(value));
}

class PostgresStore final : public HistoryStore {
 public:
  // `local` is the station's own file and outbox; null when it could not be opened (`localError`
  // says why), and then records go to the server directly. A reader has no local file, makes
  // nothing on the server and sends nothing.
  PostgresStore(std::string url, std::unique_ptr<SqliteStore> local, std::string localError,
                bool reader)
      : url_(std::move(url)),
        target_(MaskLocation(url_)),
        local_(std::move(local)),
        localError_(std::move(localError)),
        reader_(reader) {}
  ~PostgresStore() override { Disconnect(); }

  bool Append(const RunRecord& record, std::string& note) override {
    if (reader_) {
      note = target_ + ": opened for reading only";
      return false;
    }
    std::lock_guard lock(mutex_);
    std::string localNote;
    if (local_ && local_->AppendForTarget(record, target_, localNote)) {
      note.clear();
      Deliver(note);
      return true;
    }
    // The station's own file cannot take it: straight to the server, which is where the
    // record is wanted most.
    if (localNote.empty()) localNote = localError_;
    std::string error;
    if (!Connect(error) || !Send(record, error)) {
      if (conn_ && PQstatus(conn_) != CONNECTION_OK) Disconnect();
      note = error + "; " + localNote;
      return false;
    }
    note = "kept on the server only: " + localNote;
    return true;
  }

  bool List(const HistoryQuery& query, std::vector<RunRecord>& records,
            std::string& error) override {
    std::lock_guard lock(mutex_);
    records.clear();
    if (!reader_ && local_) {
      std::string note;
      Deliver(note);  // what waits here belongs in the list too
    }
    if (!Connect(error)) return false;
    if (reader_ && !tablesFound_) return true;  // nothing was ever recorded here
    const SqlStatement list = ListStatement({SqlDialect::kPostgres, serverVersion_}, query);
    std::vector<Parameter> values;
    for (const ColumnValue& value : list.values) values.push_back(ParameterText(value));
    Result runs = Execute((SelectRuns(serverVersion_) + "WHERE id IN (" + list.sql +
                           ") ORDER BY started_at DESC, id DESC")
                              .c_str(),
                          values);
    if (!runs) return Fail("cannot read the history", error);
    for (int row = 0; row < PQntuples(runs.get()); ++row) {
      RunRecord record;
      if (!ReadRun(runs.get(), row, record, error) || !ReadParts(record, error)) {
        error = target_ + ": " + error;
        return false;
      }
      records.push_back(std::move(record));
    }
    return true;
  }

  bool Summarize(const HistoryQuery& query, SummaryPeriod period, std::int64_t utcOffsetMs,
                 HistorySummary& summary, std::string& error) override {
    std::lock_guard lock(mutex_);
    summary = {};
    if (!reader_ && local_) {
      std::string note;
      Deliver(note);  // what waits here is counted too
    }
    if (!Connect(error)) return false;
    if (reader_ && !tablesFound_) return true;
    const SummaryStatements statements =
        SummaryStatementsFor({SqlDialect::kPostgres, serverVersion_}, query, period, utcOffsetMs);
    // One snapshot: every table of the summary counts the same records.
    if (!Execute("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) {
      return Fail("cannot read the history", error);
    }
    auto read = [&](const SqlStatement& sql, std::vector<RunTally>& tallies) {
      std::vector<Parameter> values;
      for (const ColumnValue& value : sql.values) values.push_back(ParameterText(value));
      Result rows = Execute(sql.sql.c_str(), values);
      if (!rows) return false;
      for (int row = 0; row < PQntuples(rows.get()); ++row) {
        RunTally tally{PQgetvalue(rows.get(), row, 0)};
        std::int64_t* counts[] = {&tally.runs, &tally.done, &tally.failed, &tally.interrupted};
        for (int column = 1; column <= 4; ++column) {
          // A sum over no runs is NULL: none.
          if (PQgetisnull(rows.get(), row, column)) continue;
          const auto number = ParseInteger(PQgetvalue(rows.get(), row, column));
          if (!number) return false;
          *counts[column - 1] = *number;
        }
        tallies.push_back(std::move(tally));
      }
      return true;
    };
    std::vector<RunTally> total;
    const bool ok = read(statements.total, total) && read(statements.periods, summary.periods) &&
                    read(statements.stations, summary.stations) &&
                    read(statements.chips, summary.chips) &&
                    read(statements.causes, summary.causes);
    if (!ok) Fail("cannot read the history", error);
    Execute("COMMIT");
    if (!ok) return false;
    if (!total.empty()) summary.total = total.front();
    summary.total.key.clear();
    if (summary.total.runs == 0) summary.stations.clear();
    return true;
  }

  std::string Describe() const override { return target_; }

  void Interrupt() override {
    interrupted_ = true;
    std::lock_guard lock(cancelMutex_);
    if (!cancel_) return;
    char reason[256];
    PQcancel(cancel_, reason, sizeof reason);
  }

 private:
  // Sends what waits in the outbox, oldest first. Stops at the first failure of the server: the
  // rest waits for the next append. A record that cannot be read back from the file is left
  // where it is and does not hold up the others.
  void Deliver(std::string& note) {
    std::vector<std::string> ids;
    std::string error;
    if (!local_->Pending(target_, ids, error)) {
      note = error;
      return;
    }
    std::size_t sent = 0;
    std::size_t unreadable = 0;
    std::string unreadableError;
    // A connection from before may have died with a server that restarted since: one more try
    // on a fresh one.
    for (int attempt = 0; attempt < 2 && sent + unreadable < ids.size(); ++attempt) {
      const bool reused = conn_ != nullptr;
      if (!Connect(error)) break;
      for (; sent + unreadable < ids.size();) {
        const std::string& id = ids[sent + unreadable];
        RunRecord record;
        if (!local_->Load(id, record, unreadableError)) {
          ++unreadable;
          continue;
        }
        if (!Send(record, error)) {
          Disconnect();
          break;
        }
        if (!local_->MarkSent(id, target_, error)) break;
        ++sent;
      }
      if (!reused) break;
    }
    if (sent + unreadable < ids.size()) {
      note = error + "; records waiting in " + local_->Describe() + ": " +
             std::to_string(ids.size() - sent) + ", sent with the next record";
    } else if (unreadable > 0) {
      note = unreadableError + "; left in the outbox of " + local_->Describe();
    }
  }

  bool Connect(std::string& error) {
    if (interrupted_) {
      // The program is ending: no new connection, and no second try on one.
      error = target_ + ": interrupted";
      Disconnect();
      return false;
    }
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return true;
    Disconnect();
    // The location may be a URL or a key=value string: libpq reads it in place of dbname, and
    // what it sets itself wins over the time-outs here.
    const char* keys[] = {"connect_timeout", "tcp_user_timeout", "options", "dbname", nullptr};
    const char* values[] = {kConnectTimeoutSeconds, kTcpUserTimeoutMs, kStatementTimeouts,
                            url_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      Fail("cannot connect", error);
      Disconnect();
      return false;
    }
    {
      std::lock_guard lock(cancelMutex_);
      cancel_ = PQgetCancel(conn_);
    }
    // The server's notices ("relation already exists, skipping") are nobody's business.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (reader_ ? !CheckSchema(error) : !MakeSchema(error)) {
      Disconnect();
      return false;
    }
    return true;
  }

  void Disconnect() {
    {
      std::lock_guard lock(cancelMutex_);
      if (cancel_) PQfreeCancel(cancel_);
      cancel_ = nullptr;
    }
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
  }

  // The schema version the server holds, read without trusting the table: false with the
  // reason when it is not a number this program can work with.
  bool ReadVersion(const PGresult* version, bool& none, std::string& error) {
    none = PQntuples(version) < 1 || PQgetisnull(version, 0, 0);
    if (none) return true;
    const auto number = ParseInteger(PQgetvalue(version, 0, 0));
    if (!number) {
      error = target_ + ": the history's schema version cannot be read (\"" +
              PQgetvalue(version, 0, 0) + "\"): the database is not a history this program made";
      return false;
    }
    if (*number > kServerSchemaVersion) {
      error = "the history database " + target_ + " was made by a newer version (schema " +
              std::to_string(*number) + ")";
      return false;
    }
    serverVersion_ = static_cast<int>(*number);
    return true;
  }

  // For a reader: the tables are there or the history is empty; nothing is made.
  bool CheckSchema(std::string& error) {
    Result exists = Execute("SELECT to_regclass('kma_history_schema') IS NOT NULL");
    if (!exists) return Fail("cannot read the history", error);
    tablesFound_ = PQgetvalue(exists.get(), 0, 0)[0] == 't';
    if (!tablesFound_) return true;
    Result version = Execute("SELECT max(version)::text FROM kma_history_schema");
    if (!version) return Fail("cannot read the history", error);
    bool none = false;
    return ReadVersion(version.get(), none, error);
  }

  bool MakeSchema(std::string& error) {
    if (!Execute("BEGIN")) return Fail("cannot start a transaction", error);
    bool ok = static_cast<bool>(
        Execute("SELECT pg_advisory_xact_lock($1::bigint)", {std::string(kSchemaLockKey)}));
    for (const std::string& sql : ServerSchema()) {
      if (ok) ok = static_cast<bool>(Execute(sql.c_str()));
    }
    Result version;
    if (ok) {
      ok =
          static_cast<bool>(version = Execute("SELECT max(version)::text FROM kma_history_schema"));
    }
    if (!ok) {
      Fail("cannot make the history tables", error);
      Execute("ROLLBACK");
      return false;
    }
    bool none = false;
    if (!ReadVersion(version.get(), none, error)) {
      Execute("ROLLBACK");
      return false;
    }
    // An older server is brought up to date; a new one only takes the later indexes.
    const int from = none ? 1 : serverVersion_;
    for (const ServerStep& step : kServerSteps) {
      if (step.version <= from) continue;
      for (const char* sql : step.statements) {
        if (ok) ok = static_cast<bool>(Execute(sql));
      }
    }
    if (ok && none) {
      ok = static_cast<bool>(Execute("INSERT INTO kma_history_schema(version) VALUES($1::integer)",
                                     {Number(kServerSchemaVersion)}));
    } else if (ok && serverVersion_ < kServerSchemaVersion) {
      ok = static_cast<bool>(Execute("UPDATE kma_history_schema SET version = $1::integer",
                                     {Number(kServerSchemaVersion)}));
    }
    if (ok) serverVersion_ = kServerSchemaVersion;
    if (!ok || !Execute("COMMIT")) {
      Fail("cannot make the history tables", error);
      Execute("ROLLBACK");
      return false;
    }
    return true;
  }

  // One record in one transaction: all of it or nothing. Its statements go out together in one
  // pipeline, so that a record costs one round trip to the server, not one per statement. A
  // record stored before is left as it is, its images and copies too.
  bool Send(const RunRecord& record, std::string& error) {
    struct Statement {
      std::string sql;
      std::vector<Parameter> values;
    };
    static const std::string insertRun = InsertRun();
    std::vector<Statement> statements;
    statements.push_back({"BEGIN", {}});
    std::vector<Parameter> runValues;
    for (const RunColumn& column : RunColumns()) {
      const ColumnValue value = column.get(record);
      if (const auto* text = std::get_if<std::string>(&value)) {
        runValues.push_back(*text);
      } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
        runValues.push_back(Number(*number));
      } else {
        runValues.push_back(RealText(std::get<double>(value)));
      }
    }
    statements.push_back({insertRun, std::move(runValues)});
    for (std::size_t i = 0; i < record.images.size(); ++i) {
      const ImageRecord& image = record.images[i];
      statements.push_back(
          {"INSERT INTO kma_run_images(run_id, position, name, size, sha256) "
           "VALUES($1, $2, $3, $4, $5) ON CONFLICT DO NOTHING",
           {record.id, Number(static_cast<std::int64_t>(i)), image.name, Number(image.size),
            image.sha256}});
    }
    for (std::size_t i = 0; i < record.copies.size(); ++i) {
      const CopyRecord& copy = record.copies[i];
      statements.push_back(
          {"INSERT INTO kma_run_copies(run_id, position, image, backup, area, written, "
           "read_back) VALUES($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING",
           {record.id, Number(static_cast<std::int64_t>(i)), copy.image,
            std::string(BoolText(copy.backup)), Number(copy.area),
            std::string(BoolText(copy.written)), std::string(BoolText(copy.readBack))}});
    }
    statements.push_back({"COMMIT", {}});

    if (PQenterPipelineMode(conn_) != 1) return Fail("cannot store the record", error);
    bool ok = true;
    for (const Statement& statement : statements) {
      std::vector<const char*> values;
      for (const Parameter& value : statement.values) values.push_back(value->c_str());
      ok = ok && PQsendQueryParams(conn_, statement.sql.c_str(), static_cast<int>(values.size()),
                                   nullptr, values.data(), nullptr, nullptr, 0) == 1;
    }
    ok = ok && PQpipelineSync(conn_) == 1;
    // Each statement's result, then the end of its results; then the pipeline's end.
    for (std::size_t i = 0; ok && i < statements.size(); ++i) {
      Result result(PQgetResult(conn_));
      ok = result && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
      if (ok) ok = Result(PQgetResult(conn_)) == nullptr;
    }
    if (ok) {
      Result end(PQgetResult(conn_));
      ok = end && PQresultStatus(end.get()) == PGRES_PIPELINE_SYNC;
    }
    // A failed pipeline leaves results unread: the caller drops the connection.
    if (!ok) return Fail("cannot store the record", error);
    PQexitPipelineMode(conn_);
    return true;
  }

  // The run in `row`, read by column name. False, with what is wrong, for a value that is
  // missing, NULL or not of its column's type (a damaged table).
  static bool ReadRun(const PGresult* result, int row, RunRecord& record, std::string& error) {
    for (const RunColumn& column : RunColumns()) {
      const int at = PQfnumber(result, column.serverName);
      if (at < 0 || PQgetisnull(result, row, at)) {
        error = std::string("the column ") + column.serverName + " holds no value";
        return false;
      }
      const char* text = PQgetvalue(result, row, at);
      ColumnValue value;
      if (column.type == ColumnType::kText) {
        value = std::string(text);
      } else if (column.type == ColumnType::kReal) {
        if (const auto real = ParseReal(text)) value = *real;
      } else if (const auto number = ParseInteger(text)) {
        value = *number;
      }
      if (!column.set(record, value)) {
        error = std::string("the column ") + column.serverName + " holds \"" + text +
                "\", which is not a value of its kind";
        return false;
      }
    }
    return true;
  }

  bool ReadParts(RunRecord& record, std::string& error) {
    Result images =
        Execute("SELECT name, size, sha256 FROM kma_run_images WHERE run_id = $1 ORDER BY position",
                {record.id});
    Result copies = Execute(
        "SELECT image, backup, area, written, read_back FROM kma_run_copies WHERE run_id = $1 "
        "ORDER BY position",
        {record.id});
    if (!images || !copies) return Fail("cannot read the history", error);
    const std::string damaged = "run " + record.id + " has an image or copy that cannot be read";
    for (int row = 0; row < PQntuples(images.get()); ++row) {
      const auto size = ParseInteger(PQgetvalue(images.get(), row, 1));
      if (!size) {
        error = damaged;
        return false;
      }
      record.images.push_back(
          {PQgetvalue(images.get(), row, 0), *size, PQgetvalue(images.get(), row, 2)});
    }
    auto flag = [&](int row, int column) {
      return PQgetvalue(copies.get(), row, column)[0] == 't';
    };
    for (int row = 0; row < PQntuples(copies.get()); ++row) {
      const auto area = ParseInteger(PQgetvalue(copies.get(), row, 2));
      if (!area || *area < INT32_MIN || *area > INT32_MAX) {
        error = damaged;
        return false;
      }
      record.copies.push_back({PQgetvalue(copies.get(), row, 0), flag(row, 1),
                               static_cast<std::int32_t>(*area), flag(row, 3), flag(row, 4)});
    }
    return true;
  }

  // One statement with its values passed apart from the SQL text. Null when it failed.
  Result Execute(const char* sql, const std::vector<Parameter>& parameters = {}) {
    if (!conn_) return nullptr;
    std::vector<const char*> values;
    for (const Parameter& parameter : parameters) {
      values.push_back(parameter ? parameter->c_str() : nullptr);
    }
    Result result(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return nullptr;
    return result;
  }

  // The connection's last error, with the password hidden; always false.
  bool Fail(const std::string& what, std::string& error) const {
    // libpq's messages run over several lines; a message here is one line.
    std::string detail;
    for (const char* c = conn_ ? PQerrorMessage(conn_) : "out of memory"; *c; ++c) {
      if (*c == '\n' || *c == '\t') {
        if (!detail.empty() && detail.back() != ' ') detail += ' ';
      } else {
        detail += *c;
      }
    }
    while (!detail.empty() && detail.back() == ' ') detail.pop_back();
    error = HidePassword(target_ + ": " + what + ": " + detail, url_);
    return false;
  }

  const std::string url_;
  const std::string target_;  // the URL without its password: names the outbox and messages
  std::unique_ptr<SqliteStore> local_;
  const std::string localError_;
  const bool reader_;
  bool tablesFound_ = false;
  int serverVersion_ = kServerSchemaVersion;  // the schema the server's tables have
  PGconn* conn_ = nullptr;
  std::mutex mutex_;
  std::mutex cancelMutex_;  // the cancel handle, which Interrupt uses from another thread
  PGcancel* cancel_ = nullptr;
  std::atomic<bool> interrupted_{false};
};

}  // namespace

std::string PostgresUnavailable() {
  return {};
}

// The library knows every form of location it accepts.
std::optional<std::string> ClientLibraryPassword(const std::string& location) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
  PQfreemem(error);
  if (!options) return std::nullopt;
  std::string password;
  for (const PQconninfoOption* option = options; option->keyword; ++option) {
    if (std::string_view(option->keyword) == "password" && option->val) password = option->val;
  }
  PQconninfoFree(options);
  return password;
}

std::unique_ptr<HistoryStore> OpenPostgresStore(const std::string& url,
                                                const std::string& outboxPath, std::string& error) {
  // The station's own file is where records wait; without it they still go to the server.
  std::string localError;
  std::unique_ptr<SqliteStore> local;
  if (!outboxPath.empty()) local = SqliteStore::Open(outboxPath, localError);
  if (!local) {
    if (outboxPath.empty()) localError = "no place for the outbox";
    localError = "records cannot wait here (" + localError + ")";
  }
  error.clear();
  return std::make_unique<PostgresStore>(url, std::move(local), std::move(localError), false);
}

std::unique_ptr<HistoryStore> OpenPostgresReader(const std::string& url, std::string& error) {
  error.clear();
  return std::make_unique<PostgresStore>(url, nullptr, "", true);
}

}  // namespace kma::history
