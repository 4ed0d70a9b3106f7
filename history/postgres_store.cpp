// The PostgreSQL back end: records shared by many stations in one database. Each record is
// first kept in the station's own SQLite file together with an outbox entry, then sent; it
// leaves the outbox once the server has committed it. The record's id is the server's primary
// key, so a record sent again (after a lost answer, or by two programs at once) is stored once.

#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>

#include "history/history_store.h"
#include "history/location_text.h"
#include "history/sqlite_store.h"

namespace kma::history {
namespace {

// The schema this build writes on the server.
constexpr int kServerSchemaVersion = 1;
// Seconds to wait for a server before the records wait in the outbox instead; a location that
// sets connect_timeout itself wins.
constexpr char kConnectTimeoutSeconds[] = "5";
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

const char* const kServerSchema[] = {
    "CREATE TABLE IF NOT EXISTS kma_history_schema(version integer NOT NULL)",
    "CREATE TABLE IF NOT EXISTS kma_runs(id text PRIMARY KEY, "
    "started_at timestamptz NOT NULL, ended_at timestamptz NOT NULL, program text NOT NULL, "
    "host text NOT NULL, device text NOT NULL, serial text NOT NULL, "
    "chip_code integer NOT NULL, chip_count integer NOT NULL, large_page integer NOT NULL, "
    "unit_count integer NOT NULL, row_address_cycles integer NOT NULL, "
    "sectors_per_page integer NOT NULL, block_shift integer NOT NULL, "
    "sectors_per_block integer NOT NULL, capacity_mb integer NOT NULL, "
    "end_kind text NOT NULL, message text NOT NULL, requests bigint NOT NULL, "
    "seconds double precision NOT NULL)",
    "CREATE INDEX IF NOT EXISTS kma_runs_started ON kma_runs(started_at)",
    "CREATE TABLE IF NOT EXISTS kma_run_images(run_id text NOT NULL REFERENCES kma_runs(id), "
    "position integer NOT NULL, name text NOT NULL, size bigint NOT NULL, "
    "sha256 text NOT NULL, PRIMARY KEY(run_id, position))",
    "CREATE TABLE IF NOT EXISTS kma_run_copies(run_id text NOT NULL REFERENCES kma_runs(id), "
    "position integer NOT NULL, image text NOT NULL, backup boolean NOT NULL, "
    "area integer NOT NULL, written boolean NOT NULL, read_back boolean NOT NULL, "
    "PRIMARY KEY(run_id, position))",
};

class PostgresStore final : public HistoryStore {
 public:
  PostgresStore(std::string url, std::unique_ptr<SqliteStore> local)
      : url_(std::move(url)), target_(MaskLocation(url_)), local_(std::move(local)) {}
  ~PostgresStore() override { Disconnect(); }

  bool Append(const RunRecord& record, std::string& note) override {
    std::lock_guard lock(mutex_);
    if (!local_->AppendForTarget(record, target_, note)) return false;
    note.clear();
    Deliver(note);
    return true;
  }

  bool List(const HistoryQuery& query, std::vector<RunRecord>& records,
            std::string& error) override {
    std::lock_guard lock(mutex_);
    records.clear();
    std::string note;
    Deliver(note);  // what waits here belongs in the list too
    if (!Connect(error)) return false;
    Result runs = Execute(
        "SELECT id, (extract(epoch FROM started_at) * 1000)::bigint, "
        "(extract(epoch FROM ended_at) * 1000)::bigint, program, host, device, serial, "
        "chip_code, chip_count, large_page, unit_count, row_address_cycles, sectors_per_page, "
        "block_shift, sectors_per_block, capacity_mb, end_kind, message, requests, seconds "
        "FROM kma_runs WHERE started_at >= timestamptz 'epoch' + $1::bigint * interval '1 ms' "
        "AND ($2::text = '' OR device = $2::text OR serial = $2::text) "
        "ORDER BY started_at DESC, id DESC LIMIT $3::bigint",
        {Number(query.sinceMs), query.device,
         query.limit > 0 ? Parameter(Number(query.limit)) : std::nullopt});
    if (!runs) return Fail("cannot read the history", error);
    for (int row = 0; row < PQntuples(runs.get()); ++row) {
      RunRecord record = ReadRun(runs.get(), row);
      if (!ReadParts(record, error)) return false;
      records.push_back(std::move(record));
    }
    return true;
  }

  std::string Describe() const override { return target_; }

 private:
  // Sends what waits in the outbox, oldest first. Stops at the first failure: the rest waits
  // for the next append.
  void Deliver(std::string& note) {
    std::vector<std::string> ids;
    std::string error;
    if (!local_->Pending(target_, ids, error)) {
      note = error;
      return;
    }
    std::size_t sent = 0;
    // A connection from before may have died with a server that restarted since: one more try
    // on a fresh one.
    for (int attempt = 0; attempt < 2 && sent < ids.size(); ++attempt) {
      const bool reused = conn_ != nullptr;
      if (!Connect(error)) break;
      for (; sent < ids.size(); ++sent) {
        RunRecord record;
        if (!local_->Load(ids[sent], record, error)) break;
        if (!Send(record, error)) {
          Disconnect();
          break;
        }
        if (!local_->MarkSent(ids[sent], target_, error)) break;
      }
      if (!reused) break;
    }
    if (sent < ids.size()) {
      note = error + "; records waiting in " + local_->Describe() + ": " +
             std::to_string(ids.size() - sent) + ", sent with the next record";
    }
  }

  bool Connect(std::string& error) {
    if (conn_ && PQstatus(conn_) == CONNECTION_OK) return true;
    Disconnect();
    // The location may be a URL or a key=value string: libpq reads it in place of dbname.
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {kConnectTimeoutSeconds, url_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      Fail("cannot connect", error);
      Disconnect();
      return false;
    }
    // The server's notices ("relation already exists, skipping") are nobody's business.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    if (!MakeSchema(error)) {
      Disconnect();
      return false;
    }
    return true;
  }

  void Disconnect() {
    if (conn_) PQfinish(conn_);
    conn_ = nullptr;
  }

  bool MakeSchema(std::string& error) {
    if (!Execute("BEGIN")) return Fail("cannot start a transaction", error);
    bool ok = static_cast<bool>(
        Execute("SELECT pg_advisory_xact_lock($1::bigint)", {std::string(kSchemaLockKey)}));
    for (const char* sql : kServerSchema) {
      if (ok) ok = static_cast<bool>(Execute(sql));
    }
    Result version;
    if (ok)
      ok = static_cast<bool>(version = Execute("SELECT max(version) FROM kma_history_schema"));
    if (!ok) {
      Fail("cannot make the history tables", error);
      Execute("ROLLBACK");
      return false;
    }
    if (PQgetisnull(version.get(), 0, 0)) {
      ok = static_cast<bool>(Execute("INSERT INTO kma_history_schema(version) VALUES($1::integer)",
                                     {Number(kServerSchemaVersion)}));
    } else if (std::stoi(PQgetvalue(version.get(), 0, 0)) > kServerSchemaVersion) {
      error = "the history database " + target_ + " was made by a newer version (schema " +
              PQgetvalue(version.get(), 0, 0) + ")";
      Execute("ROLLBACK");
      return false;
    }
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
      const char* sql;
      std::vector<Parameter> values;
    };
    const FlashGeometry& g = record.geometry;
    std::vector<Statement> statements;
    statements.push_back({"BEGIN", {}});
    statements.push_back(
        {"INSERT INTO kma_runs(id, started_at, ended_at, program, host, device, serial, "
         "chip_code, chip_count, large_page, unit_count, row_address_cycles, sectors_per_page, "
         "block_shift, sectors_per_block, capacity_mb, end_kind, message, requests, seconds) "
         "VALUES($1, timestamptz 'epoch' + $2::bigint * interval '1 ms', "
         "timestamptz 'epoch' + $3::bigint * interval '1 ms', $4, $5, $6, $7, $8, $9, $10, $11, "
         "$12, $13, $14, $15, $16, $17, $18, $19, $20) ON CONFLICT (id) DO NOTHING",
         {record.id,
          Number(record.startedMs),
          Number(record.endedMs),
          record.program,
          record.host,
          record.device,
          record.serial,
          Number(record.chipCode),
          Number(record.chipCount),
          Number(g.largePage),
          Number(g.unitCount),
          Number(g.rowAddressCycles),
          Number(g.sectorsPerPage),
          Number(g.blockShift),
          Number(g.sectorsPerBlock),
          Number(g.capacityMB),
          record.end,
          record.message,
          Number(record.requests),
          RealText(record.seconds)}});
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
      ok = ok && PQsendQueryParams(conn_, statement.sql, static_cast<int>(values.size()), nullptr,
                                   values.data(), nullptr, nullptr, 0) == 1;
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

  static RunRecord ReadRun(const PGresult* result, int row) {
    auto text = [&](int column) { return std::string(PQgetvalue(result, row, column)); };
    auto integer = [&](int column) { return std::stoll(text(column)); };
    auto int32 = [&](int column) { return static_cast<std::int32_t>(integer(column)); };
    RunRecord record;
    record.id = text(0);
    record.startedMs = integer(1);
    record.endedMs = integer(2);
    record.program = text(3);
    record.host = text(4);
    record.device = text(5);
    record.serial = text(6);
    record.chipCode = int32(7);
    record.chipCount = int32(8);
    record.geometry = {int32(9), int32(10), int32(11), int32(12), int32(13), int32(14), int32(15)};
    record.end = text(16);
    record.message = text(17);
    record.requests = integer(18);
    record.seconds = std::stod(text(19));
    return record;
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
    for (int row = 0; row < PQntuples(images.get()); ++row) {
      record.images.push_back({PQgetvalue(images.get(), row, 0),
                               std::stoll(PQgetvalue(images.get(), row, 1)),
                               PQgetvalue(images.get(), row, 2)});
    }
    auto flag = [&](int row, int column) {
      return PQgetvalue(copies.get(), row, column)[0] == 't';
    };
    for (int row = 0; row < PQntuples(copies.get()); ++row) {
      record.copies.push_back({PQgetvalue(copies.get(), row, 0), flag(row, 1),
                               std::stoi(PQgetvalue(copies.get(), row, 2)), flag(row, 3),
                               flag(row, 4)});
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
  PGconn* conn_ = nullptr;
  std::mutex mutex_;
};

}  // namespace

std::unique_ptr<HistoryStore> OpenPostgresStore(const std::string& url,
                                                const std::string& outboxPath, std::string& error) {
  std::unique_ptr<SqliteStore> local = SqliteStore::Open(outboxPath, error);
  if (!local) return nullptr;
  return std::make_unique<PostgresStore>(url, std::move(local));
}

}  // namespace kma::history
