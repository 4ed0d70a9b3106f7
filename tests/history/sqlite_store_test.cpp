/*
 * Checks the history store against real SQLite files in a temporary folder. Most tests open a
 * store through the fixture, append records built by SampleRecord and compare what a listing gives
 * back. Where a test needs a file in a special state, it goes round the store and uses the sqlite3
 * library directly, either to build an old file, to damage rows or to read the version number. Two
 * tests make processes or threads compete for one file, and the last one changes environment
 * variables and puts them back. Each fixture test has its own folder, so no file passes from one
 * to another.
 */
#include "history/sqlite_store.h"
#include "history/run_query.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <barrier>
#include <cstdlib>
#include <set>
#include <thread>

#include "tests/history/sample_records.h"
#include "tests/support/temp_folder.h"

// POSIX leaves this declaration to the program; posix_spawn needs it to hand the test's own
// environment to the writers.
extern char** environ;

namespace kma {
namespace {

using history::RunRecord;
using test::SampleRecord;

struct SqliteFixture : ::testing::Test {
  // A failed open is recorded as a test failure and the null pointer is still returned, because
  // the ASSERT_ macros cannot be used in a function that returns a value. A caller that must stop
  // there asserts on the result itself.
  std::unique_ptr<history::HistoryStore> Open() {
    std::string error;
    auto store = history::OpenSqliteStore(path, error);
    EXPECT_TRUE(store) << error;
    return store;
  }
  // A failed listing is recorded, but the vector is returned all the same, so a test that indexes
  // the result asserts its size first.
  std::vector<RunRecord> List(history::HistoryStore& store, history::HistoryQuery query = {}) {
    std::vector<RunRecord> records;
    std::string error;
    EXPECT_TRUE(store.List(query, records, error)) << error;
    return records;
  }

  // Must stay above path: members are initialised in the order of declaration, and path is built
  // from this folder.
  test::TempFolder folder;
  // The folder is made with the file.
  std::string path = (folder.Path() / "state" / "kma2700" / "history.db").string();
};

TEST_F(SqliteFixture, ARecordComesBackAsItWasAppendedAndOnceOnly) {
  auto store = Open();
  ASSERT_TRUE(store);
  const RunRecord record = SampleRecord(1);
  std::string note;
  ASSERT_TRUE(store->Append(record, note)) << note;
  EXPECT_EQ(note, "");
  // The same record again (a second delivery): kept once, as it was.
  RunRecord again = record;
  // The id stays the same while the message differs, so the comparison with record below shows
  // whether the second Append replaced the row. That Append must still report success.
  again.message = "changed";
  ASSERT_TRUE(store->Append(again, note)) << note;
  const auto records = List(*store);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0], record);
  // And from a program that opens the file later.
  store.reset();
  // The store returned by Open() is a temporary that lives until the whole expression ends, so the
  // reference given to List stays valid.
  EXPECT_EQ(List(*Open()), std::vector<RunRecord>{record});
  // The folder that holds the file must be open to its owner alone (0700). The mask with
  // perms::all (0777) leaves the set-id and sticky bits out of the comparison.
  EXPECT_EQ(std::filesystem::status(std::filesystem::path(path).parent_path()).permissions() &
                std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
}

TEST_F(SqliteFixture, ListsNewestFirstAndFiltersByTimeAndDevice) {
  auto store = Open();
  std::vector<RunRecord> appended;
  // Appended out of order: the list orders by start time, not by arrival.
  for (int n : {2, 0, 3, 1}) {
    // Numbers 0 and 1 get one device, 2 and 3 the other, so a device filter must split the four
    // records in half.
    appended.push_back(SampleRecord(n, n < 2 ? "/dev/sdb" : "sim:chip=0x73"));
    std::string note;
    ASSERT_TRUE(store->Append(appended.back(), note));
  }
  // Turns each start time back into its n, so the expectations read as lists of sample numbers:
  // (1765000180000 - 1765000000000) / 60000 = 3.
  auto ids = [](const std::vector<RunRecord>& records) {
    std::vector<std::int64_t> starts;
    for (const RunRecord& r : records) starts.push_back((r.startedMs - 1'765'000'000'000) / 60'000);
    return starts;
  };
  EXPECT_EQ(ids(List(*store)), (std::vector<std::int64_t>{3, 2, 1, 0}));
  history::HistoryQuery query;
  query.sinceMs = SampleRecord(2).startedMs;
  EXPECT_EQ(ids(List(*store, query)), (std::vector<std::int64_t>{3, 2})) << "since is inclusive";
  // Cleared so that the time bound does not combine with the device filter; with it, records 1 and
  // 0 would be left out.
  query = {};
  query.device = "/dev/sdb";
  EXPECT_EQ(ids(List(*store, query)), (std::vector<std::int64_t>{1, 0}));
  query.device = "SN1003";  // a serial number names the player too
  EXPECT_EQ(ids(List(*store, query)), (std::vector<std::int64_t>{3}));
  query.device = "/dev/sdc";
  EXPECT_TRUE(List(*store, query).empty());
  query = {};
  // The limit must apply after the ordering: the one record kept is the newest, not the first to
  // arrive.
  query.limit = 1;
  EXPECT_EQ(ids(List(*store, query)), (std::vector<std::int64_t>{3}));
}

// The first version of the file, as that version made it: no serial numbers, no outbox.
void MakeVersion1File(const std::string& path) {
  // sqlite3_open creates a missing file but not missing folders, so the folders come first.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The INSERT names no columns, so its values follow the order of the CREATE TABLE. After the
  // device come chip_code 115 (0x73) and chip_count 1, then 0, 1, 2, 1, 5, 32, 16 from large_page
  // to capacity_mb, which the upgrade test expects as the geometry.
  const char* statements =
      "PRAGMA journal_mode = WAL;"
      "CREATE TABLE runs(id TEXT PRIMARY KEY, started_ms INTEGER NOT NULL, "
      "ended_ms INTEGER NOT NULL, program TEXT NOT NULL, host TEXT NOT NULL, "
      "device TEXT NOT NULL, chip_code INTEGER NOT NULL, chip_count INTEGER NOT NULL, "
      "large_page INTEGER NOT NULL, unit_count INTEGER NOT NULL, "
      "row_address_cycles INTEGER NOT NULL, sectors_per_page INTEGER NOT NULL, "
      "block_shift INTEGER NOT NULL, sectors_per_block INTEGER NOT NULL, "
      "capacity_mb INTEGER NOT NULL, end_kind TEXT NOT NULL, message TEXT NOT NULL, "
      "requests INTEGER NOT NULL, seconds REAL NOT NULL);"
      "CREATE TABLE images(run_id TEXT NOT NULL REFERENCES runs(id), position INTEGER NOT NULL, "
      "name TEXT NOT NULL, size INTEGER NOT NULL, sha256 TEXT NOT NULL, "
      "PRIMARY KEY(run_id, position));"
      "CREATE TABLE copies(run_id TEXT NOT NULL REFERENCES runs(id), position INTEGER NOT NULL, "
      "image TEXT NOT NULL, backup INTEGER NOT NULL, area INTEGER NOT NULL, "
      "written INTEGER NOT NULL, read_back INTEGER NOT NULL, PRIMARY KEY(run_id, position));"
      "INSERT INTO runs VALUES('0123456789abcdef0123456789abcdef', 1700000000000, "
      "1700000004000, 'kmaflash download', 'old-host', '/dev/sdb', 115, 1, 0, 1, 2, 1, 5, 32, "
      "16, 'done', 'done text', 1234, 4.0);"
      "INSERT INTO images VALUES('0123456789abcdef0123456789abcdef', 0, 'bin', 100, 'ab');"
      "INSERT INTO copies VALUES('0123456789abcdef0123456789abcdef', 0, 'IMPM', 0, 2, 1, 1);"
      "PRAGMA user_version = 1;";
  char* error = nullptr;
  // A failed ASSERT_ leaves only this helper; the calling test goes on.
  ASSERT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_close(db);
}

// Reads the number from the file over a connection of its own, so a test sees what is stored and
// not what the store reports. Gives -1 when the statement yields no row.
int UserVersion(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &statement, nullptr);
  const int version = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int(statement, 0) : -1;
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return version;
}

TEST_F(SqliteFixture, AFileOfTheFirstVersionIsBroughtUpToDateWithItsRecords) {
  MakeVersion1File(path);
  auto store = Open();
  ASSERT_TRUE(store);
  EXPECT_EQ(UserVersion(path), history::kSqliteSchemaVersion);
  std::string note;
  // Its start, 1765000300000, is later than the old row's 1700000000000, so it is listed first and
  // the old record is records[1].
  const RunRecord fresh = SampleRecord(5);
  ASSERT_TRUE(store->Append(fresh, note)) << note;
  const auto records = List(*store);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], fresh);
  const RunRecord& old = records[1];
  EXPECT_EQ(old.id, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(old.host, "old-host");
  // The version 1 table has no column for these fields, so an upgraded row must give them back as
  // empty text.
  EXPECT_EQ(old.serial, "");
  EXPECT_EQ(old.station, "");
  EXPECT_EQ(old.portLabel, "");
  EXPECT_EQ(old.chipCode, 0x73);
  EXPECT_EQ(old.geometry, (FlashGeometry{0, 1, 2, 1, 5, 32, 16}));
  EXPECT_EQ(old.images, (std::vector<history::ImageRecord>{{"bin", 100, "ab"}}));
  EXPECT_EQ(old.copies, (std::vector<history::CopyRecord>{{"IMPM", false, 2, true, true}}));
  // The outbox came with the new version.
  history::SqliteStore& sqlite = static_cast<history::SqliteStore&>(*store);
  ASSERT_TRUE(sqlite.AppendForTarget(SampleRecord(6), "postgresql://db/h", note)) << note;
  std::vector<std::string> pending;
  ASSERT_TRUE(sqlite.Pending("postgresql://db/h", pending, note));
  // Just the record appended for this target is waiting; the old run and the one added by plain
  // Append are not queued for it.
  EXPECT_EQ(pending.size(), 1u);
}

// A row whose values are not of their columns' types (a file damaged or written by hand) is a
// failed listing with a reason, not a record of made-up numbers.
TEST_F(SqliteFixture, ADamagedRowFailsTheListingWithAReason) {
  auto store = Open();
  std::string note;
  ASSERT_TRUE(store->Append(SampleRecord(1), note)) << note;
  // Three kinds of bad value: text, which SQLite keeps as text in an INTEGER column when it does
  // not look like a number; NULL; and an integer too large for 32 bits.
  for (const char* damage : {"UPDATE runs SET requests = 'many'", "UPDATE runs SET requests = NULL",
                             "UPDATE runs SET chip_code = 5000000000"}) {
    SCOPED_TRACE(damage);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // NULL needs a table without the NOT NULL rule: the file's own schema is rewritten.
    sqlite3_exec(db, "PRAGMA writable_schema = ON", nullptr, nullptr, nullptr);
    // From the second round on, replace() finds nothing left to change, so repeating the rewrite
    // has no effect.
    sqlite3_exec(db,
                 "UPDATE sqlite_schema SET sql = replace(sql, 'requests INTEGER NOT NULL', "
                 "'requests INTEGER') WHERE name = 'runs'",
                 nullptr, nullptr, nullptr);
    // The open connection still holds the old table definition in memory. A new one parses the
    // rewritten schema, and without that the NULL update would be refused.
    sqlite3_close(db);
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, damage, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
    // The store and the reader must both refuse the row, and the error text must say so.
    for (auto& reader : {Open(), history::OpenHistoryReader(path, note)}) {
      std::vector<RunRecord> records;
      std::string error;
      EXPECT_FALSE(reader->List({}, records, error));
      EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    }
    // Puts valid values back so that the next damage is judged alone: a NULL left in requests
    // would make the chip_code round fail its listing whatever was done with 5000000000.
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "UPDATE runs SET requests = 1, chip_code = 1", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
}

// A listing reads a file of the first version as it is: nothing is brought up to date.
TEST_F(SqliteFixture, AReaderTakesAFileOfTheFirstVersionAsItIs) {
  MakeVersion1File(path);
  std::string error;
  auto reader = history::OpenHistoryReader(path, error);
  ASSERT_TRUE(reader) << error;
  std::vector<RunRecord> records;
  ASSERT_TRUE(reader->List({}, records, error)) << error;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].serial, "");
  EXPECT_EQ(records[0].station, "");
  EXPECT_EQ(records[0].recipeDigest, "");
  EXPECT_EQ(records[0].requests, 1234);
  // A filter on what that version did not keep matches nothing; the others work as ever.
  history::HistoryQuery query;
  query.station = "line-1";
  ASSERT_TRUE(reader->List(query, records, error)) << error;
  EXPECT_TRUE(records.empty());
  query = {};
  // The stored device is "/dev/sdb", so the filter must also accept the name without its folder.
  query.device = "sdb";
  query.end = history::kEndDone;
  ASSERT_TRUE(reader->List(query, records, error)) << error;
  EXPECT_EQ(records.size(), 1u);
  history::HistorySummary summary;
  ASSERT_TRUE(reader->Summarize({}, history::SummaryPeriod::kDay, 0, summary, error)) << error;
  EXPECT_EQ(summary.total, (history::RunTally{"", 1, 1, 0, 0}));
  // The one run has no station, so the station list is a single tally with empty text, equal to
  // the total.
  EXPECT_EQ(summary.stations, std::vector<history::RunTally>{summary.total});
  // Read after both the listing and the summary, so it shows that neither of them moved the file
  // to a later version.
  EXPECT_EQ(UserVersion(path), 1);
}

// The summary is counted from the index: the statement's plan names no scan of the table.
TEST_F(SqliteFixture, TheSummaryIsCountedFromAnIndex) {
  // The result is dropped at once: this call is here to create the file and its tables, which the
  // statements below need in order to be prepared.
  Open();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  history::HistoryQuery query;
  // Start time and ending are both filtered on, so the index has to hold these columns too; one it
  // lacked would send SQLite back to the table.
  query.sinceMs = 1;
  query.end = history::kEndDone;
  const auto statements = history::SummaryStatementsFor({history::SqlDialect::kSqlite, 3}, query,
                                                        history::SummaryPeriod::kDay, 0);
  for (const auto* statement : {&statements.total, &statements.periods, &statements.stations,
                                &statements.chips, &statements.causes}) {
    SCOPED_TRACE(statement->sql);
    sqlite3_stmt* plan = nullptr;
    // EXPLAIN QUERY PLAN returns the plan as rows without running the statement, so no records and
    // no bound values are needed.
    ASSERT_EQ(sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + statement->sql).c_str(), -1, &plan,
                                 nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    std::string steps;
    while (sqlite3_step(plan) == SQLITE_ROW) {
      // Column 3 holds the readable description of the step. SQLite writes COVERING INDEX there
      // when the index alone supplies every column the step needs.
      steps += reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
      steps += "; ";
    }
    sqlite3_finalize(plan);
    EXPECT_NE(steps.find("COVERING INDEX"), std::string::npos) << steps;
  }
  sqlite3_close(db);
}

TEST_F(SqliteFixture, AFileOfANewerVersionIsLeftAlone) {
  MakeVersion1File(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  // The tables are still those of version 1, so the number alone must cause the refusal.
  sqlite3_exec(db, "PRAGMA user_version = 99", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  std::string error;
  EXPECT_FALSE(history::OpenSqliteStore(path, error));
  EXPECT_NE(error.find("newer version"), std::string::npos) << error;
  EXPECT_EQ(UserVersion(path), 99);
}

TEST_F(SqliteFixture, AFileThatCannotBeMadeSaysWhere) {
  std::string error;
  // Folders cannot be created under /proc even by root, so the open fails whichever user runs the
  // tests.
  EXPECT_FALSE(history::OpenSqliteStore("/proc/kma-no-such/history.db", error));
  EXPECT_NE(error.find("/proc/kma-no-such/history.db"), std::string::npos) << error;
}

// Several programs append to one new file at once: every record of every program is there.
TEST_F(SqliteFixture, ProgramsAppendingAtOnceLoseNothing) {
  constexpr int kWriters = 6;
  constexpr int kRecordsEach = 40;
  // The pipe holds the writers back: each gets the read end as its standard input, and as nothing
  // is written to it, a read there waits until the last write end is closed.
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, gate[0], STDIN_FILENO);
  // End of file arrives when every copy of the write end is closed, so a writer that inherited one
  // would keep the gate shut for itself and the others.
  posix_spawn_file_actions_addclose(&actions, gate[1]);
  std::vector<pid_t> writers;
  const std::string count = std::to_string(kRecordsEach);
  for (int w = 0; w < kWriters; ++w) {
    // Each writer has its own device name, /dev/sdb to /dev/sdg, so that lost records can be
    // traced to their writer below.
    const std::string device = "/dev/sd" + std::string(1, static_cast<char>('b' + w));
    const char* argv[] = {KMA_HISTORY_WRITER, path.c_str(), count.c_str(), device.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, KMA_HISTORY_WRITER, &actions, nullptr,
                          const_cast<char* const*>(argv), environ),
              0);
    writers.push_back(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  close(gate[0]);
  close(gate[1]);  // every writer starts now
  for (pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A writer killed by a signal has no exit code, so WIFEXITED is tested before WEXITSTATUS is
    // used.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer " << pid;
  }
  // Opened after all writers have been waited for, so the count is final: 6 * 40 = 240.
  auto store = Open();
  const auto records = List(*store);
  EXPECT_EQ(records.size(), static_cast<std::size_t>(kWriters * kRecordsEach));
  std::set<std::string> ids;
  std::map<std::string, int> perDevice;
  for (const RunRecord& r : records) {
    ids.insert(r.id);
    ++perDevice[r.device];
    // SampleRecord makes three images and four copies, so a run stored without all of its parts
    // shows up here even when the number of runs is right.
    EXPECT_EQ(r.images.size(), 3u);
    EXPECT_EQ(r.copies.size(), 4u);
  }
  EXPECT_EQ(ids.size(), records.size());
  for (const auto& [device, runs] : perDevice) EXPECT_EQ(runs, kRecordsEach) << device;
}

// The runs of a station open the history at the same moment, each with a connection of its
// own, often on a file that does not exist yet: every one of them opens it and appends.
TEST_F(SqliteFixture, RunsOpeningANewFileAtTheSameMomentAllKeepTheirRecords) {
  constexpr int kRounds = 100;
  constexpr int kRuns = 4;
  for (int round = 0; round < kRounds; ++round) {
    // A file can be new just once, so each round takes a fresh folder to repeat the race to create
    // it.
    const std::string file =
        (folder.Path() / ("round" + std::to_string(round)) / "history.db").string();
    std::barrier start(kRuns);
    std::vector<std::string> errors(kRuns);
    std::vector<std::thread> runs;
    for (int run = 0; run < kRuns; ++run) {
      // run is captured by value because the loop changes it while the threads are running; the
      // other captures are shared and outlive the threads, which are joined within the round.
      runs.emplace_back([&, run] {
        start.arrive_and_wait();
        std::string error;
        auto store = history::OpenSqliteStore(file, error);
        // A failed Append drops the store, so the next line handles both kinds of failure. Each
        // thread writes just its own element of errors, which needs no lock, and an empty reason
        // becomes "failed" because empty text counts as success below.
        if (store && !store->Append(SampleRecord(run), error)) store.reset();
        if (!store) errors[run] = error.empty() ? "failed" : error;
      });
    }
    for (std::thread& run : runs) run.join();
    for (const std::string& error : errors) ASSERT_EQ(error, "") << "round " << round;
    std::string error;
    auto store = history::OpenSqliteStore(file, error);
    ASSERT_TRUE(store) << error;
    ASSERT_EQ(List(*store).size(), static_cast<std::size_t>(kRuns)) << "round " << round;
  }
}

TEST(HistoryLocation, TheDefaultFileFollowsXdgStateHomeThenHome) {
  struct Case {
    const char* state;  // null: unset
    const char* home;
    std::string expected;
  };
  // Copied into strings, since the pointer from getenv may no longer be valid once setenv or
  // unsetenv has changed the variable.
  const std::string oldState = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
  const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  // The cases run from an absolute state folder, which wins over the home folder, down to neither
  // variable being set, which must give an empty path.
  for (const Case& c : {Case{"/var/state", "/home/op", "/var/state/kma2700/history.db"},
                        Case{nullptr, "/home/op", "/home/op/.local/state/kma2700/history.db"},
                        // A relative value is ignored, as the base directory rules say.
                        Case{"state", "/home/op", "/home/op/.local/state/kma2700/history.db"},
                        Case{nullptr, nullptr, ""}}) {
    if (c.state)
      setenv("XDG_STATE_HOME", c.state, 1);
    else
      unsetenv("XDG_STATE_HOME");
    if (c.home)
      setenv("HOME", c.home, 1);
    else
      unsetenv("HOME");
    EXPECT_EQ(history::DefaultHistoryPath(), c.expected);
  }
  // The environment belongs to the whole process, so later tests would see what is left here. An
  // empty saved value also stands for a variable that was not set, and the next line then removes
  // it again.
  setenv("XDG_STATE_HOME", oldState.c_str(), 1);
  if (oldState.empty()) unsetenv("XDG_STATE_HOME");
  setenv("HOME", oldHome.c_str(), 1);
}

}  // namespace
}  // namespace kma
