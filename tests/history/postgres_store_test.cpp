// Against a real PostgreSQL server that the test fixture starts (pg_cluster.sh): its URL comes
// through the environment, the script that stops and resumes it from the build.

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "history/history_store.h"
#include "history/location_text.h"
#include "history/record_writer.h"
#include "history/sqlite_store.h"
#include "tests/history/query_cases.h"
#include "tests/history/sample_records.h"
#include "tests/support/temp_folder.h"

namespace kma {
namespace {

using history::RunRecord;
using test::SampleRecord;

constexpr char kPassword[] = "s3cret-word";

struct PostgresFixture : ::testing::Test {
  void SetUp() override {
    const char* info = std::getenv("KMA_TEST_PG_INFO");
    if (!info) GTEST_SKIP() << "KMA_TEST_PG_INFO names no server";
    std::ifstream file(info);
    std::getline(file, folder);
    std::getline(file, url);
    ASSERT_FALSE(url.empty()) << "no server URL in " << info;
    // The same server with a password in the URL: the server trusts local users and ignores
    // it, but every message must hide it.
    secretUrl = "postgresql://kma:" + std::string(kPassword) + url.substr(url.find("@"));
    // Each test starts on an empty database, so the schema is made anew every time.
    Server("DROP TABLE IF EXISTS kma_run_copies, kma_run_images, kma_runs, kma_history_schema");
  }

  // Runs a fixed statement on the server; the first value of its first row.
  std::string Server(const char* sql) {
    PGconn* conn = PQconnectdb(url.c_str());
    EXPECT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    PGresult* result = PQexec(conn, sql);
    const ExecStatusType status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) << PQerrorMessage(conn);
    std::string value =
        status == PGRES_TUPLES_OK && PQntuples(result) > 0 ? PQgetvalue(result, 0, 0) : "";
    PQclear(result);
    PQfinish(conn);
    return value;
  }

  void Cluster(const char* action) {
    const std::string command =
        std::string(KMA_PG_CLUSTER_SCRIPT) + " " + action + " " + std::getenv("KMA_TEST_PG_INFO");
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  std::unique_ptr<history::HistoryStore> Open(const std::string& location,
                                              const std::string& outbox) {
    std::string error;
    auto store = history::OpenPostgresStore(location, outbox, error);
    EXPECT_TRUE(store) << error;
    return store;
  }

  std::size_t Pending(const std::string& outbox, const std::string& location) {
    std::string error;
    auto local = history::SqliteStore::Open(outbox, error);
    std::vector<std::string> ids;
    EXPECT_TRUE(local && local->Pending(history::MaskLocation(location), ids, error)) << error;
    return ids.size();
  }

  test::TempFolder temp;
  std::string outbox = (temp.Path() / "history.db").string();
  std::string folder;
  std::string url;
  std::string secretUrl;
};

TEST_F(PostgresFixture, TheSchemaIsMadeAndRecordsComeBackAsAppended) {
  auto store = Open(url, outbox);
  std::vector<RunRecord> appended;
  for (int n : {1, 0, 2}) {
    appended.push_back(SampleRecord(n, n == 2 ? "sim:chip=0xF1" : "/dev/sdb"));
    std::string note;
    ASSERT_TRUE(store->Append(appended.back(), note));
    EXPECT_EQ(note, "");
  }
  EXPECT_EQ(Server("SELECT version FROM kma_history_schema"), "2");
  EXPECT_EQ(Pending(outbox, url), 0u);
  std::vector<RunRecord> records;
  std::string error;
  ASSERT_TRUE(store->List({}, records, error)) << error;
  EXPECT_EQ(records, (std::vector<RunRecord>{appended[2], appended[0], appended[1]}));
  history::HistoryQuery query;
  query.device = "/dev/sdb";
  query.sinceMs = appended[0].startedMs;
  ASSERT_TRUE(store->List(query, records, error)) << error;
  EXPECT_EQ(records, std::vector<RunRecord>{appended[0]});
  // The station keeps its own copy of every record.
  std::string localError;
  auto local = history::OpenSqliteStore(outbox, localError);
  ASSERT_TRUE(local->List({}, records, localError));
  EXPECT_EQ(records.size(), 3u);
}

TEST_F(PostgresFixture, ARecordSentTwiceIsStoredOnce) {
  // Two programs with outboxes of their own deliver the same record, as happens when an answer
  // of the server is lost and the record is sent again.
  const RunRecord record = SampleRecord(4);
  for (const char* name : {"first.db", "second.db"}) {
    auto store = Open(url, (temp.Path() / name).string());
    std::string note;
    ASSERT_TRUE(store->Append(record, note));
    EXPECT_EQ(note, "");
  }
  EXPECT_EQ(Server("SELECT count(*) FROM kma_runs"), "1");
  EXPECT_EQ(Server("SELECT count(*) FROM kma_run_images"), "3");
  EXPECT_EQ(Server("SELECT count(*) FROM kma_run_copies"), "4");
}

TEST_F(PostgresFixture, AServerThatIsAwayKeepsRecordsWaitingAndThePasswordHidden) {
  const std::string away =
      "postgresql://kma:" + std::string(kPassword) + "@/kma_history?host=/nonexistent-kma-pg";
  auto store = Open(away, outbox);
  EXPECT_EQ(store->Describe(), "postgresql://kma:***@/kma_history?host=/nonexistent-kma-pg");
  for (int n = 0; n < 2; ++n) {
    std::string note;
    ASSERT_TRUE(store->Append(SampleRecord(n), note));
    EXPECT_NE(note.find("waiting in " + outbox + ": " + std::to_string(n + 1)), std::string::npos)
        << note;
    EXPECT_EQ(note.find(kPassword), std::string::npos) << note;
    EXPECT_NE(note.find("kma:***@"), std::string::npos) << note;
  }
  EXPECT_EQ(Pending(outbox, away), 2u);
  std::vector<RunRecord> records;
  std::string error;
  EXPECT_FALSE(store->List({}, records, error));
  EXPECT_EQ(error.find(kPassword), std::string::npos) << error;
  EXPECT_NE(error.find("nonexistent-kma-pg"), std::string::npos) << error;
}

TEST_F(PostgresFixture, AServerStoppedAndStartedAgainGetsEveryRecordOnce) {
  auto store = Open(secretUrl, outbox);
  std::set<std::string> ids;
  auto append = [&](int n) {
    RunRecord record = SampleRecord(n);
    ids.insert(record.id);
    std::string note;
    EXPECT_TRUE(store->Append(record, note));
    EXPECT_EQ(note.find(kPassword), std::string::npos) << note;
    return note;
  };
  for (int n = 0; n < 3; ++n) EXPECT_EQ(append(n), "");
  Cluster("stop");
  for (int n = 3; n < 7; ++n) {
    const std::string note = append(n);
    EXPECT_NE(note.find("waiting in " + outbox + ": " + std::to_string(n - 2)), std::string::npos)
        << note;
  }
  EXPECT_EQ(Pending(outbox, secretUrl), 4u);
  Cluster("resume");
  // The next record takes those that waited along.
  EXPECT_EQ(append(7), "");
  EXPECT_EQ(Pending(outbox, secretUrl), 0u);
  EXPECT_EQ(Server("SELECT count(*) FROM kma_runs"), "8");
  EXPECT_EQ(Server("SELECT count(DISTINCT id) FROM kma_runs"), "8");
  EXPECT_EQ(Server("SELECT count(*) FROM kma_run_images"), "24");
  std::vector<RunRecord> records;
  std::string error;
  ASSERT_TRUE(store->List({}, records, error)) << error;
  std::set<std::string> listed;
  for (const RunRecord& r : records) listed.insert(r.id);
  EXPECT_EQ(listed, ids);
}

// A damaged server table is a failed store with a reason, never an end of the program: the
// record waits in the outbox, and later appends and listings fail the same quiet way.
TEST_F(PostgresFixture, ADamagedSchemaVersionFailsTheStoreAndKeepsTheRecord) {
  {
    auto store = Open(url, outbox);
    std::string note;
    ASSERT_TRUE(store->Append(SampleRecord(0), note)) << note;
  }
  Server("ALTER TABLE kma_history_schema ALTER COLUMN version TYPE text");
  Server("UPDATE kma_history_schema SET version = 'two'");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto store = Open(url, outbox);
    std::string note;
    ASSERT_TRUE(store->Append(SampleRecord(1 + attempt), note));
    EXPECT_NE(note.find("schema version cannot be read"), std::string::npos) << note;
    EXPECT_EQ(Pending(outbox, url), static_cast<std::size_t>(attempt + 1));
    std::vector<RunRecord> records;
    std::string error;
    EXPECT_FALSE(history::OpenPostgresReader(url, error)->List({}, records, error));
    EXPECT_NE(error.find("schema version cannot be read"), std::string::npos) << error;
  }
}

TEST_F(PostgresFixture, ADamagedRowFailsTheListingWithAReason) {
  auto store = Open(url, outbox);
  std::string note;
  ASSERT_TRUE(store->Append(SampleRecord(0), note)) << note;
  Server("ALTER TABLE kma_runs ALTER COLUMN requests DROP NOT NULL");
  Server("UPDATE kma_runs SET requests = NULL");
  std::vector<RunRecord> records;
  std::string error;
  EXPECT_FALSE(store->List({}, records, error));
  EXPECT_NE(error.find("requests"), std::string::npos) << error;
  Server("ALTER TABLE kma_run_images ALTER COLUMN size TYPE text");
  Server("UPDATE kma_runs SET requests = 5");
  Server("UPDATE kma_run_images SET size = 'big'");
  EXPECT_FALSE(store->List({}, records, error));
  EXPECT_NE(error.find("image or copy"), std::string::npos) << error;
}

// Another client holds the runs table: the append gives up after the lock time-out, the record
// waits in the outbox, and it goes out with the first append after the lock is gone.
TEST_F(PostgresFixture, ALockedTableHoldsAnAppendOnlyForTheLockTimeOut) {
  {
    auto store = Open(url, outbox);
    std::string note;
    ASSERT_TRUE(store->Append(SampleRecord(0), note)) << note;
  }
  PGconn* holder = PQconnectdb(url.c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
  PQclear(PQexec(holder, "BEGIN"));
  PGresult* locked = PQexec(holder, "LOCK TABLE kma_runs");
  ASSERT_EQ(PQresultStatus(locked), PGRES_COMMAND_OK) << PQerrorMessage(holder);
  PQclear(locked);
  auto store = Open(url, outbox);
  const auto started = std::chrono::steady_clock::now();
  std::string note;
  EXPECT_TRUE(store->Append(SampleRecord(1), note));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_LT(waited, std::chrono::seconds(15)) << "the append waited on the lock";
  EXPECT_NE(note.find("records waiting in " + outbox + ": 1"), std::string::npos) << note;
  PQclear(PQexec(holder, "ROLLBACK"));
  PQfinish(holder);
  EXPECT_TRUE(store->Append(SampleRecord(2), note));
  EXPECT_EQ(note, "");
  EXPECT_EQ(Server("SELECT count(*) FROM kma_runs"), "3");
  EXPECT_EQ(Pending(outbox, url), 0u);
}

// The program's end does not wait for a statement held by a lock: the writer's bounded close
// cancels it, and the record stays in the outbox.
TEST_F(PostgresFixture, ClosingTheWriterCancelsAStatementThatWaits) {
  {
    auto store = Open(url, outbox);
    std::string note;
    ASSERT_TRUE(store->Append(SampleRecord(0), note)) << note;
  }
  // A lock time-out far beyond the close's wait: only the cancel ends the statement.
  const std::string slowUrl = url + (url.find('?') == std::string::npos ? "?" : "&") +
                              "options=-c%20lock_timeout%3D600000%20-c%20statement_timeout%3D0";
  PGconn* holder = PQconnectdb(url.c_str());
  ASSERT_EQ(PQstatus(holder), CONNECTION_OK);
  PQclear(PQexec(holder, "BEGIN"));
  PQclear(PQexec(holder, "LOCK TABLE kma_runs"));
  // What the writer tells, shared with its thread, which may outlive the writer.
  struct Told {
    std::mutex mutex;
    std::condition_variable changed;
    std::string text;
  };
  auto told = std::make_shared<Told>();
  const auto started = std::chrono::steady_clock::now();
  {
    history::RecordWriter writer(
        [&, slowUrl](std::string& error) {
          return history::OpenPostgresStore(slowUrl, outbox, error);
        },
        (temp.Path() / "pending").string(),
        [told](const std::string& text) {
          std::lock_guard lock(told->mutex);
          told->text += text + "\n";
          told->changed.notify_all();
        });
    writer.Add(SampleRecord(1));
    EXPECT_FALSE(writer.WaitIdle(std::chrono::milliseconds(300))) << "the lock held nothing";
    writer.Close(std::chrono::milliseconds(500));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  {
    // The cancelled statement ends the send: the writer says the record waits.
    std::unique_lock lock(told->mutex);
    EXPECT_TRUE(told->changed.wait_for(lock, std::chrono::seconds(20), [&] {
      return told->text.find("records waiting in") != std::string::npos;
    })) << told->text;
  }
  PQclear(PQexec(holder, "ROLLBACK"));
  PQfinish(holder);
  EXPECT_EQ(Pending(outbox, slowUrl), 1u);
}

// A server that freezes mid-statement (its backend stopped) holds the program's end only for
// the writer's bounded close: the wait on the server has a deadline of ours, the cancel does not
// wait on the frozen backend, and the record stays in the outbox.
TEST_F(PostgresFixture, AFrozenServerHoldsTheEndOnlyForTheBoundedClose) {
  const std::string name = "kma-frozen-" + std::to_string(::getpid());
  const std::string frozenUrl = url + "&application_name=" + name;
  auto told = std::make_shared<std::pair<std::mutex, std::string>>();
  pid_t backend = 0;
  // The backend goes on whatever the test finds, so that the cluster can be removed.
  struct Resume {
    pid_t& pid;
    ~Resume() {
      if (pid > 0) ::kill(pid, SIGCONT);
    }
  } resume{backend};
  const auto started = std::chrono::steady_clock::now();
  {
    history::RecordWriter writer(
        [frozenUrl, this](std::string& error) {
          return history::OpenPostgresStore(frozenUrl, outbox, error);
        },
        (temp.Path() / "pending").string(),
        [told](const std::string& text) {
          std::lock_guard lock(told->first);
          told->second += text + "\n";
        });
    writer.Add(SampleRecord(0));
    ASSERT_TRUE(writer.WaitIdle(std::chrono::seconds(30)));
    const std::string pid = Server(
        ("SELECT pid FROM pg_stat_activity WHERE application_name = '" + name + "'").c_str());
    ASSERT_FALSE(pid.empty()) << "the writer's connection is not on the server";
    backend = std::stoi(pid);
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    writer.Add(SampleRecord(1));
    writer.Close(std::chrono::milliseconds(1500));
    // Closed means done: the writer's call on the server has ended and told its end.
    std::lock_guard lock(told->first);
    EXPECT_NE(told->second.find("records waiting in " + outbox + ": 1"), std::string::npos)
        << told->second;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(Pending(outbox, frozenUrl), 1u);
  ::kill(backend, SIGCONT);
  backend = 0;
  // Once the server is back, the next record takes the one that waited along, and each is
  // stored once (the resumed backend may have committed it meanwhile).
  auto store = Open(url, outbox);
  std::string note;
  ASSERT_TRUE(store->Append(SampleRecord(2), note));
  EXPECT_EQ(note, "");
  EXPECT_EQ(Pending(outbox, url), 0u);
  EXPECT_EQ(Server("SELECT count(*) FROM kma_runs"), "3");
}

// A server that froze whole (its postmaster stopped) fails a listing within the connection's
// deadline, instead of holding `kmaflash history` for ever.
TEST_F(PostgresFixture, AListingOfAFrozenServerFailsWithinItsDeadline) {
  std::ifstream pidFile(folder + "/data/postmaster.pid");
  pid_t postmaster = 0;
  pidFile >> postmaster;
  ASSERT_GT(postmaster, 0) << "no postmaster.pid in " << folder;
  struct Resume {
    pid_t pid;
    ~Resume() { ::kill(pid, SIGCONT); }
  } resume{postmaster};
  ASSERT_EQ(::kill(postmaster, SIGSTOP), 0);
  const auto started = std::chrono::steady_clock::now();
  std::string error;
  auto reader = history::OpenPostgresReader(url, error);
  std::vector<RunRecord> records;
  EXPECT_FALSE(reader->List({}, records, error));
  EXPECT_NE(error.find("no answer from the server in time"), std::string::npos) << error;
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

// A record the server refuses for good (a data or constraint error) goes aside with its reason;
// the records behind it reach the server.
TEST_F(PostgresFixture, ARecordRefusedForGoodGoesAsideAndTheOthersAreDelivered) {
  auto store = Open(url, outbox);
  std::string note;
  ASSERT_TRUE(store->Append(SampleRecord(0), note)) << note;
  Server("ALTER TABLE kma_runs ADD CONSTRAINT kma_test_refuse CHECK (message <> 'refuse me')");
  RunRecord refused = SampleRecord(1);
  refused.message = "refuse me";
  ASSERT_TRUE(store->Append(refused, note));
  EXPECT_NE(note.find("the record " + refused.id + " is set aside in"), std::string::npos) << note;
  EXPECT_NE(note.find("kma_test_refuse"), std::string::npos) << note;
  const RunRecord next = SampleRecord(2);
  ASSERT_TRUE(store->Append(next, note));
  EXPECT_EQ(note, "");
  EXPECT_EQ(Server("SELECT count(*) FROM kma_runs"), "2");
  EXPECT_EQ(Pending(outbox, url), 0u);
  const auto aside = temp.Path() / "history.db-set-aside" / (refused.id + ".json");
  EXPECT_TRUE(std::filesystem::is_regular_file(aside));
  std::ifstream reason(aside.string() + ".reason");
  std::string line;
  std::getline(reason, line);
  EXPECT_NE(line.find("kma_test_refuse"), std::string::npos) << line;
}

// A file name in GBK reaches the server as valid UTF-8 that gives its bytes back.
TEST_F(PostgresFixture, ANameThatIsNotUtf8ReachesTheServerEscaped) {
  RunRecord record = SampleRecord(0);
  record.images[1].name = "\xD6\xD0\xCE\xC4.uit";
  {
    history::RecordWriter writer(
        [this](std::string& error) { return history::OpenPostgresStore(url, outbox, error); },
        (temp.Path() / "pending").string(), nullptr);
    writer.Add(record);
    ASSERT_TRUE(writer.WaitIdle(std::chrono::seconds(30)));
  }
  EXPECT_EQ(Pending(outbox, url), 0u);
  EXPECT_EQ(Server("SELECT name FROM kma_run_images WHERE position = 1"),
            "\\xD6\\xD0\\xCE\\xC4.uit");
}

// A local file that SQLite cannot read does not keep records from the server.
TEST_F(PostgresFixture, ADamagedLocalFileStillLetsRecordsReachTheServer) {
  {
    std::ofstream damaged(outbox, std::ios::binary);
    damaged << std::string(8192, 'x');
  }
  auto store = Open(url, outbox);
  std::string note;
  const RunRecord record = SampleRecord(3);
  ASSERT_TRUE(store->Append(record, note)) << note;
  EXPECT_NE(note.find("kept on the server only"), std::string::npos) << note;
  std::vector<RunRecord> records;
  std::string error;
  ASSERT_TRUE(store->List({}, records, error)) << error;
  EXPECT_EQ(records, std::vector<RunRecord>{record});
}

TEST_F(PostgresFixture, AReaderMakesNothingOnTheServer) {
  std::string error;
  auto reader = history::OpenPostgresReader(url, error);
  std::vector<RunRecord> records;
  ASSERT_TRUE(reader->List({}, records, error)) << error;
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(Server("SELECT count(*) FROM pg_tables WHERE tablename LIKE 'kma_%'"), "0");
  std::string note;
  EXPECT_FALSE(reader->Append(SampleRecord(0), note));
}

TEST_F(PostgresFixture, FiltersAndSummariesAreAnsweredByTheServer) {
  auto store = Open(url, outbox);
  test::AppendQueryRecords(*store);
  test::CheckQueries(*store);
  // The same from a reader, which has no outbox of its own to count.
  std::string error;
  auto reader = history::OpenPostgresReader(url, error);
  test::CheckQueries(*reader);
}

// A server of the first version, as that version made it: no station, lot, port or recipe.
TEST_F(PostgresFixture, AServerOfTheFirstVersionIsReadAsItIsThenBroughtUpToDate) {
  Server(
      "CREATE TABLE kma_history_schema(version integer NOT NULL);"
      "INSERT INTO kma_history_schema VALUES(1);"
      "CREATE TABLE kma_runs(id text PRIMARY KEY, started_at timestamptz NOT NULL, "
      "ended_at timestamptz NOT NULL, program text NOT NULL, host text NOT NULL, "
      "device text NOT NULL, serial text NOT NULL, chip_code integer NOT NULL, "
      "chip_count integer NOT NULL, large_page integer NOT NULL, unit_count integer NOT NULL, "
      "row_address_cycles integer NOT NULL, sectors_per_page integer NOT NULL, "
      "block_shift integer NOT NULL, sectors_per_block integer NOT NULL, "
      "capacity_mb integer NOT NULL, end_kind text NOT NULL, message text NOT NULL, "
      "requests bigint NOT NULL, seconds double precision NOT NULL);"
      "CREATE INDEX kma_runs_started ON kma_runs(started_at);"
      "CREATE TABLE kma_run_images(run_id text NOT NULL REFERENCES kma_runs(id), "
      "position integer NOT NULL, name text NOT NULL, size bigint NOT NULL, "
      "sha256 text NOT NULL, PRIMARY KEY(run_id, position));"
      "CREATE TABLE kma_run_copies(run_id text NOT NULL REFERENCES kma_runs(id), "
      "position integer NOT NULL, image text NOT NULL, backup boolean NOT NULL, "
      "area integer NOT NULL, written boolean NOT NULL, read_back boolean NOT NULL, "
      "PRIMARY KEY(run_id, position));"
      "INSERT INTO kma_runs VALUES('0123456789abcdef0123456789abcdef', "
      "'2023-11-14 22:13:20+00', '2023-11-14 22:13:24+00', 'kmaflash download', 'old-host', "
      "'/dev/sdb', 'SN1', 115, 1, 0, 1, 2, 1, 5, 32, 16, 'done', 'done text', 1234, 4.0);");
  std::string error;
  auto reader = history::OpenPostgresReader(url, error);
  std::vector<RunRecord> records;
  ASSERT_TRUE(reader->List({}, records, error)) << error;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].serial, "SN1");
  EXPECT_EQ(records[0].station, "");
  history::HistoryQuery query;
  query.lot = "LOT-1";
  ASSERT_TRUE(reader->List(query, records, error)) << error;
  EXPECT_TRUE(records.empty());
  history::HistorySummary summary;
  ASSERT_TRUE(reader->Summarize({}, history::SummaryPeriod::kHour, 0, summary, error)) << error;
  EXPECT_EQ(summary.total, (history::RunTally{"", 1, 1, 0, 0}));
  EXPECT_EQ(Server("SELECT version FROM kma_history_schema"), "1") << "a reader changes nothing";

  auto store = Open(url, outbox);
  const RunRecord fresh = SampleRecord(3);
  std::string note;
  ASSERT_TRUE(store->Append(fresh, note)) << note;
  EXPECT_EQ(note, "");
  EXPECT_EQ(Server("SELECT version FROM kma_history_schema"), "2");
  EXPECT_EQ(Server("SELECT count(*) FROM pg_indexes WHERE indexname = 'kma_runs_summary'"), "1");
  ASSERT_TRUE(store->List({}, records, error)) << error;
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], fresh);
  EXPECT_EQ(records[1].station, "");
  EXPECT_EQ(records[1].host, "old-host");
}

}  // namespace
}  // namespace kma
