// The PostgreSQL back end: records shared by many stations in one database. Each record is
// first kept in the station's own SQLite file together with an outbox entry, then sent; it
// leaves the outbox once the server has committed it. The record's id is the server's primary
// key, so a record sent again (after a lost answer, or by two programs at once) is stored once.

#include <fcntl.h>
#include <libpq-fe.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "history/history_store.h"
#include "history/location_text.h"
#include "history/pending_records.h"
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

// Our own limits on the server, whatever it does: a connection is made within kConnectWait, a
// statement answered within kAnswerWait, or the connection counts as lost (a server that froze
// mid-statement, a network that went away without a word). The server's own statement time-out
// comes first in every case but a frozen one.
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kConnectWait{5000};
constexpr std::chrono::milliseconds kAnswerWait{10000};
// A statement given up is cancelled on a connection of its own, within this time or not at all:
// a frozen server does not hold the program's end.
constexpr std::chrono::milliseconds kCancelWait{800};

// SQLSTATE classes of a record the server will never take, however often it is sent: data
// exceptions (22: a byte sequence invalid in the encoding, a value out of range) and integrity
// constraint violations (23).
bool NeverPasses(const char* sqlState) {
  return sqlState && (std::strncmp(sqlState, "22", 2) == 0 || std::strncmp(sqlState, "23", 2) == 0);
}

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
        reader_(reader) {
    if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
    if (local_) asideFolder_ = SetAsideFolderOf(local_->Describe() + "-pending");
  }
  ~PostgresStore() override {
    Disconnect();
    for (const int fd : wake_) {
      if (fd >= 0) ::close(fd);
    }
  }

  PostgresStore(const PostgresStore&) = delete;
  PostgresStore& operator=(const PostgresStore&) = delete;

  bool Append(const RunRecord& record, std::string& note) override {
    Refusal refusal;
    return AppendRecord(record, note, refusal);
  }

  bool AppendRecord(const RunRecord& record, std::string& note, Refusal& refusal) override {
    refusal = Refusal::kMayPassLater;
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
    sendNeverPasses_ = false;
    if (!Connect(error) || !Send(record, error)) {
      if (sendNeverPasses_) refusal = Refusal::kNeverPasses;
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

  // Never waits: the thread that waits on the server is woken, gives up its statement (and
  // cancels it on the server within kCancelWait), and fails as on a lost connection.
  void Interrupt() override {
    interrupted_ = true;
    if (wake_[1] >= 0) {
      const char byte = 1;
      (void)!::write(wake_[1], &byte, 1);
    }
    if (local_) local_->Interrupt();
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
    std::size_t sent = 0;  // or set aside
    std::size_t unreadable = 0;
    std::string unreadableError;
    std::string asideNote;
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
          if (!sendNeverPasses_) {
            Disconnect();
            break;
          }
          // Refused for good: aside with its reason, so that the others are delivered.
          std::string where, asideError;
          if (!SetAside(asideFolder_, "", &record, error, where, asideError)) {
            error += "; the record " + id + " cannot be set aside: " + asideError;
            break;
          }
          asideNote += (asideNote.empty() ? "" : "; ") + std::string("the record ") + id +
                       " is set aside in " + where + ": " + error;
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
    if (!asideNote.empty()) note = asideNote + (note.empty() ? "" : "; " + note);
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
    problem_.clear();
    conn_ = StartConnection(keys, values, Clock::now() + kConnectWait, true, problem_);
    if (!conn_) {
      Fail("cannot connect", error);
      return false;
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
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
  }

  // Waits until `conn`'s socket is ready to read (or to write), until `deadline`, or (when
  // `wakeable`) until Interrupt. False with the reason when it is not ready by then.
  bool WaitSocket(PGconn* conn, bool write, Clock::time_point deadline, bool wakeable,
                  std::string& why) {
    for (;;) {
      wakeable = wakeable && !cancelling_;
      if (wakeable && interrupted_) {
        why = "interrupted: the program is ending";
        return false;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        why = "no answer from the server in time";
        return false;
      }
      pollfd fds[2] = {{PQsocket(conn), static_cast<short>(write ? POLLOUT : POLLIN), 0},
                       {wakeable ? wake_[0] : -1, POLLIN, 0}};
      if (fds[0].fd < 0) {
        why = "the connection is closed";
        return false;
      }
      const int ready = ::poll(fds, 2, static_cast<int>(left));
      if (ready < 0 && errno != EINTR) {
        why = std::string("cannot wait for the server: ") + std::strerror(errno);
        return false;
      }
      if (ready > 0 && fds[0].revents) return true;
    }
  }

  // A connection made without blocking: null with the reason when it is not made by `deadline`
  // (or Interrupt, when `wakeable`).
  PGconn* StartConnection(const char* const* keys, const char* const* values,
                          Clock::time_point deadline, bool wakeable, std::string& why) {
    PGconn* conn = PQconnectStartParams(keys, values, 1);
    if (!conn) {
      why = "out of memory";
      return nullptr;
    }
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && status != PGRES_POLLING_OK &&
           status != PGRES_POLLING_FAILED) {
      if (!WaitSocket(conn, status == PGRES_POLLING_WRITING, deadline, wakeable, why)) {
        PQfinish(conn);
        return nullptr;
      }
      status = PQconnectPoll(conn);
    }
    if (status != PGRES_POLLING_OK || PQstatus(conn) != CONNECTION_OK ||
        PQsetnonblocking(conn, 1) != 0) {
      why = OneLine(PQerrorMessage(conn));
      PQfinish(conn);
      return nullptr;
    }
    return conn;
  }

  // Sends what is queued on the connection, within the deadline.
  bool Flush(Clock::time_point deadline, std::string& why) {
    for (;;) {
      const int left = PQflush(conn_);
      if (left == 0) return true;
      if (left < 0) {
        why = OneLine(PQerrorMessage(conn_));
        return false;
      }
      // The server may be sending meanwhile: read it too, or both sides wait.
      if (!WaitSocket(conn_, true, deadline, true, why)) return false;
      if (PQconsumeInput(conn_) != 1) {
        why = OneLine(PQerrorMessage(conn_));
        return false;
      }
    }
  }

  // The next result, waited for within the deadline; nothing at the end of a statement's
  // results. `failed` is set when the wait itself failed (problem_ says why).
  Result NextResult(Clock::time_point deadline, bool& failed) {
    failed = false;
    while (PQisBusy(conn_)) {
      if (!WaitSocket(conn_, false, deadline, true, problem_) || PQconsumeInput(conn_) != 1) {
        if (problem_.empty()) problem_ = OneLine(PQerrorMessage(conn_));
        failed = true;
        return nullptr;
      }
    }
    return Result(PQgetResult(conn_));
  }

  // A statement that was not answered in time is given up: cancelled on a connection of its
  // own, within kCancelWait whatever the server does, and the connection dropped.
  void GiveUp() {
    if (!conn_) return;
    const std::string pid = Number(PQbackendPID(conn_));
    Disconnect();
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"1", url_.c_str(), nullptr};
    const Clock::time_point deadline = Clock::now() + kCancelWait;
    std::string why;
    cancelling_ = true;
    PGconn* cancel = StartConnection(keys, values, deadline, false, why);
    if (!cancel) cancelling_ = false;
    if (!cancel) return;
    const char* parameters[] = {pid.c_str()};
    if (PQsendQueryParams(cancel, "SELECT pg_cancel_backend($1::integer)", 1, nullptr, parameters,
                          nullptr, nullptr, 0) == 1) {
      std::swap(conn_, cancel);
      bool failed = false;
      if (Flush(deadline, why)) {
        while (Result(NextResult(deadline, failed)) && !failed) {
        }
      }
      std::swap(conn_, cancel);
    }
    cancelling_ = false;
    PQfinish(cancel);
  }

  static std::string OneLine(const char* message) {
    std::string detail;
    for (const char* c = message ? message : ""; *c; ++c) {
      if (*c == '\n' || *c == '\t') {
        if (!detail.empty() && detail.back() != ' ') detail += ' ';
      } else {
        detail += *c;
      }
    }
    while (!detail.empty() && detail.back() == ' ') detail.pop_back();
    return detail;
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

    sendNeverPasses_ = false;
    problem_.clear();
    if (PQenterPipelineMode(conn_) != 1) return Fail("cannot store the record", error);
    const Clock::time_point deadline = Clock::now() + kAnswerWait;
    bool ok = true;
    for (const Statement& statement : statements) {
      std::vector<const char*> values;
      for (const Parameter& value : statement.values) values.push_back(value->c_str());
      ok = ok && PQsendQueryParams(conn_, statement.sql.c_str(), static_cast<int>(values.size()),
                                   nullptr, values.data(), nullptr, nullptr, 0) == 1;
    }
    ok = ok && PQpipelineSync(conn_) == 1;
    if (ok && !Flush(deadline, problem_)) return GaveUp("cannot store the record", error);
    // Each statement's result, then the end of its results; then the pipeline's end. The first
    // statement that fails tells why (those after it are only aborted).
    bool failed = false;
    for (std::size_t i = 0; ok && i < statements.size(); ++i) {
      Result result = NextResult(deadline, failed);
      if (failed) return GaveUp("cannot store the record", error);
      ok = result && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
      if (!ok && result) {
        sendNeverPasses_ = NeverPasses(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE));
        problem_ = OneLine(PQresultErrorMessage(result.get()));
      }
      if (ok) {
        ok = NextResult(deadline, failed) == nullptr;
        if (failed) return GaveUp("cannot store the record", error);
      }
    }
    if (ok) {
      Result end = NextResult(deadline, failed);
      if (failed) return GaveUp("cannot store the record", error);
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
  // One statement with its values passed apart from the SQL text, answered within kAnswerWait.
  // Null when it failed (Fail tells why); a statement not answered in time is given up.
  Result Execute(const char* sql, const std::vector<Parameter>& parameters = {}) {
    if (!conn_) return nullptr;
    problem_.clear();
    std::vector<const char*> values;
    for (const Parameter& parameter : parameters) {
      values.push_back(parameter ? parameter->c_str() : nullptr);
    }
    const Clock::time_point deadline = Clock::now() + kAnswerWait;
    if (PQsendQueryParams(conn_, sql, static_cast<int>(values.size()), nullptr, values.data(),
                          nullptr, nullptr, 0) != 1) {
      return nullptr;
    }
    if (!Flush(deadline, problem_)) {
      GiveUpKeepingProblem();
      return nullptr;
    }
    // The last result is the statement's; a failure among them wins.
    Result kept;
    bool failed = false;
    while (Result result = NextResult(deadline, failed)) {
      const ExecStatusType status = PQresultStatus(result.get());
      if (!kept || (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)) {
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
          problem_ = OneLine(PQresultErrorMessage(result.get()));
        }
        kept = std::move(result);
      }
    }
    if (failed) {
      GiveUpKeepingProblem();
      return nullptr;
    }
    const ExecStatusType status = kept ? PQresultStatus(kept.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) return nullptr;
    problem_.clear();
    return kept;
  }

  void GiveUpKeepingProblem() {
    const std::string problem = problem_;
    GiveUp();
    problem_ = problem;
  }

  // A call that ran out of time or was interrupted: the statement given up, false.
  bool GaveUp(const std::string& what, std::string& error) {
    GiveUpKeepingProblem();
    return Fail(what, error);
  }

  // The reason of the last failure (ours, or the connection's), with the password hidden;
  // always false.
  bool Fail(const std::string& what, std::string& error) const {
    // libpq's messages run over several lines; a message here is one line.
    std::string detail = !problem_.empty() ? problem_
                         : conn_           ? OneLine(PQerrorMessage(conn_))
                                           : std::string("the connection is closed");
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
  std::atomic<bool> interrupted_{false};
  // Interrupt's cue to a wait on the server: written once, never read, so it stays readable.
  int wake_[2] = {-1, -1};
  bool cancelling_ = false;       // the cancel's own waits are not cut short by the interrupt
  std::string problem_;           // why the last call failed, when it was not the server's answer
  bool sendNeverPasses_ = false;  // the last Send was refused for good
  std::string asideFolder_;       // where records refused for good go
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
  return OpenPostgresStore(url, outboxPath, error, nullptr);
}

std::unique_ptr<HistoryStore> OpenPostgresStore(const std::string& url,
                                                const std::string& outboxPath, std::string& error,
                                                StopFlag stop) {
  // The station's own file is where records wait; without it they still go to the server.
  std::string localError;
  std::unique_ptr<SqliteStore> local;
  if (!outboxPath.empty()) {
    local = SqliteStore::Open(outboxPath, localError, SqliteAccess::kWrite, std::move(stop));
  }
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
