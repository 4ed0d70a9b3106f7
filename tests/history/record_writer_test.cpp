#include "history/record_writer.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "history/pending_records.h"
#include "history/record_text.h"
#include "history/sqlite_store.h"
#include "tests/history/sample_records.h"
#include "tests/support/temp_folder.h"

namespace kma {
namespace {

using history::RunRecord;
using test::SampleRecord;
using namespace std::chrono_literals;

// A store whose appends wait at a gate until the test opens it (or the writer interrupts it),
// and that refuses while `refuse` is set.
struct GatedStore final : history::HistoryStore {
  struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = true;
    bool refuse = false;
    bool interrupted = false;
    int waiting = 0;
    int running = 0;                 // appends in progress
    std::set<std::string> neverIds;  // records the store refuses for good
    std::vector<RunRecord> kept;
  };
  explicit GatedStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  bool AppendRecord(const RunRecord& record, std::string& note,
                    history::Refusal& refusal) override {
    refusal = history::Refusal::kMayPassLater;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->neverIds.count(record.id)) {
        refusal = history::Refusal::kNeverPasses;
        note = "a value the store never takes";
        return false;
      }
    }
    return Append(record, note);
  }

  bool Append(const RunRecord& record, std::string& note) override {
    std::unique_lock lock(shared_->mutex);
    ++shared_->running;
    struct Done {
      int& running;
      ~Done() { --running; }
    } done{shared_->running};
    ++shared_->waiting;
    shared_->changed.notify_all();
    shared_->changed.wait(lock, [&] { return shared_->open || shared_->interrupted; });
    --shared_->waiting;
    if (shared_->refuse || shared_->interrupted) {
      note = "refused";
      return false;
    }
    shared_->kept.push_back(record);
    return true;
  }
  bool List(const history::HistoryQuery&, std::vector<RunRecord>&, std::string&) override {
    return false;
  }
  std::string Describe() const override { return "gated"; }
  void Interrupt() override {
    std::lock_guard lock(shared_->mutex);
    shared_->interrupted = true;
    shared_->changed.notify_all();
  }

  std::shared_ptr<Shared> shared_;
};

struct WriterFixture : ::testing::Test {
  history::RecordWriter::Opener Opener() {
    return [shared = shared](std::string&) { return std::make_unique<GatedStore>(shared); };
  }
  std::vector<std::string> Files() { return history::PendingFiles(pending); }
  history::Warn Tell() {
    return [told = told](const std::string& text) {
      std::lock_guard lock(told->first);
      told->second += text + "\n";
    };
  }

  std::shared_ptr<GatedStore::Shared> shared = std::make_shared<GatedStore::Shared>();
  std::shared_ptr<std::pair<std::mutex, std::string>> told =
      std::make_shared<std::pair<std::mutex, std::string>>();
  test::TempFolder folder;
  std::string pending = (folder.Path() / "history.db-pending").string();
};

TEST_F(WriterFixture, AddReturnsAtOnceWhileTheStoreWaits) {
  shared->open = false;
  history::RecordWriter writer(Opener(), pending, Tell());
  const RunRecord first = SampleRecord(0), second = SampleRecord(1);
  writer.Add(first);
  writer.Add(second);  // the first is held at the gate: the caller is not
  EXPECT_FALSE(writer.WaitIdle(50ms));
  {
    std::lock_guard lock(shared->mutex);
    shared->open = true;
    shared->changed.notify_all();
  }
  ASSERT_TRUE(writer.WaitIdle(10s));
  EXPECT_EQ(shared->kept, (std::vector<RunRecord>{first, second}));
  EXPECT_TRUE(Files().empty());
}

TEST_F(WriterFixture, ARefusedRecordWaitsInTheFolderAndTheNextWriterHandsItIn) {
  shared->refuse = true;
  const RunRecord record = SampleRecord(2);
  {
    history::RecordWriter writer(Opener(), pending, Tell());
    writer.Add(record);
    ASSERT_TRUE(writer.WaitIdle(10s));
  }
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_NE(told->second.find("it waits in " + pending), std::string::npos) << told->second;
  EXPECT_TRUE(shared->kept.empty());
  shared->refuse = false;
  const RunRecord next = SampleRecord(3);
  {
    history::RecordWriter writer(Opener(), pending, Tell());
    writer.Add(next);
    ASSERT_TRUE(writer.WaitIdle(10s));
  }
  EXPECT_EQ(shared->kept, (std::vector<RunRecord>{next, record}));
  EXPECT_TRUE(Files().empty());
}

TEST_F(WriterFixture, AStoreThatCannotBeOpenedLeavesTheRecordWaiting) {
  const RunRecord record = SampleRecord(4);
  {
    history::RecordWriter writer(
        [](std::string& error) {
          error = "cannot open";
          return std::unique_ptr<history::HistoryStore>();
        },
        pending, Tell());
    writer.Add(record);
  }
  ASSERT_EQ(Files().size(), 1u);
  RunRecord read;
  std::string error;
  ASSERT_TRUE(history::ReadPending(Files()[0], read, error)) << error;
  EXPECT_EQ(read, record);
}

// The program's end waits a bounded time: what the store has not taken by then waits in the
// folder, and the store's call is interrupted.
TEST_F(WriterFixture, CloseWaitsABoundedTimeAndKeepsWhatIsInHand) {
  shared->open = false;
  const RunRecord held = SampleRecord(5), queued = SampleRecord(6);
  const auto started = std::chrono::steady_clock::now();
  {
    history::RecordWriter writer(Opener(), pending, Tell());
    writer.Add(held);
    writer.Add(queued);
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return shared->waiting == 1; });
    }
    writer.Close(100ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  {
    std::lock_guard lock(shared->mutex);
    EXPECT_TRUE(shared->interrupted);
  }
  std::set<std::string> ids;
  for (const std::string& file : Files()) {
    RunRecord read;
    std::string error;
    ASSERT_TRUE(history::ReadPending(file, read, error)) << error;
    ids.insert(read.id);
  }
  EXPECT_EQ(ids, (std::set<std::string>{held.id, queued.id}));
}

TEST_F(WriterFixture, ARecordHandedInAfterTheCloseWaitsInTheFolder) {
  history::RecordWriter writer(Opener(), pending, Tell());
  writer.Close(1s);
  const RunRecord late = SampleRecord(10);
  writer.Add(late);
  ASSERT_EQ(Files().size(), 1u);
  EXPECT_TRUE(shared->kept.empty());
}

// A write lock held on the file by another program: the record is not dropped after the busy
// time but waits, and reaches the file with a later run.
TEST_F(WriterFixture, ALockedFileKeepsTheRecordForLater) {
  const std::string path = (folder.Path() / "history.db").string();
  std::string error;
  ASSERT_TRUE(history::OpenSqliteStore(path, error)) << error;
  sqlite3* holder = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto openFile = [path](std::string& openError) {
    return history::OpenSqliteStore(path, openError);
  };
  const RunRecord record = SampleRecord(7);
  {
    history::RecordWriter writer(openFile, path + "-pending", Tell());
    writer.Add(record);
    ASSERT_TRUE(writer.WaitIdle(60s));
  }
  EXPECT_EQ(history::PendingFiles(path + "-pending").size(), 1u) << told->second;
  sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(holder);
  const RunRecord next = SampleRecord(8);
  {
    history::RecordWriter writer(openFile, path + "-pending", Tell());
    writer.Add(next);
    ASSERT_TRUE(writer.WaitIdle(60s));
  }
  EXPECT_TRUE(history::PendingFiles(path + "-pending").empty());
  auto store = history::OpenSqliteStore(path, error);
  std::vector<RunRecord> records;
  ASSERT_TRUE(store->List({}, records, error)) << error;
  EXPECT_EQ(records, (std::vector<RunRecord>{next, record}));
}

// A run's end goes on once its record is on disk: a crash from then on keeps it.
TEST_F(WriterFixture, ARecordIsOnDiskBeforeAddReturns) {
  shared->open = false;
  history::RecordWriter writer(Opener(), pending, Tell());
  const RunRecord record = SampleRecord(11);
  writer.Add(record);
  ASSERT_EQ(Files().size(), 1u);
  RunRecord read;
  std::string error;
  ASSERT_TRUE(history::ReadPending(Files()[0], read, error)) << error;
  EXPECT_EQ(read, record);
  {
    std::lock_guard lock(shared->mutex);
    shared->open = true;
    shared->changed.notify_all();
  }
  ASSERT_TRUE(writer.WaitIdle(10s));
  EXPECT_EQ(shared->kept, std::vector<RunRecord>{record});
  EXPECT_TRUE(Files().empty()) << "a stored record's file stays";
}

// A pending folder that cannot take the file (a full disk, a file in its place): said at once,
// and the record is still stored from memory.
TEST_F(WriterFixture, ARecordThatCannotBeKeptOnDiskIsSaidAndStillStored) {
  { std::ofstream(pending) << "not a folder"; }
  const RunRecord record = SampleRecord(17);
  {
    history::RecordWriter writer(Opener(), pending, Tell());
    writer.Add(record);
    {
      std::lock_guard lock(told->first);
      EXPECT_NE(told->second.find("the run's record cannot be kept on disk until it is stored"),
                std::string::npos)
          << told->second;
    }
    ASSERT_TRUE(writer.WaitIdle(10s));
  }
  EXPECT_EQ(shared->kept, std::vector<RunRecord>{record});
}

// Nothing of the writer runs once Close has returned: the store's call has ended.
TEST_F(WriterFixture, CloseReturnsOnlyOnceTheStoreCallHasEnded) {
  shared->open = false;
  {
    history::RecordWriter writer(Opener(), pending, Tell());
    writer.Add(SampleRecord(12));
    {
      std::unique_lock lock(shared->mutex);
      shared->changed.wait(lock, [&] { return shared->waiting == 1; });
    }
    writer.Close(100ms);
    std::lock_guard lock(shared->mutex);
    EXPECT_EQ(shared->running, 0);
  }
  EXPECT_EQ(Files().size(), 1u);
}

// A stop request at the end cuts the wait short; the record stays on disk.
TEST_F(WriterFixture, AStopRequestEndsTheFinalWait) {
  shared->open = false;
  history::RecordWriter writer(Opener(), pending, Tell());
  writer.Add(SampleRecord(13));
  {
    std::unique_lock lock(shared->mutex);
    shared->changed.wait(lock, [&] { return shared->waiting == 1; });
  }
  std::thread stop([&] { writer.Hurry(); });
  writer.Close(std::chrono::hours(1));
  stop.join();
  EXPECT_EQ(Files().size(), 1u);
  EXPECT_TRUE(shared->kept.empty());
}

// A record the store will never take goes aside with its reason, and the records behind it are
// stored.
TEST_F(WriterFixture, ARecordRefusedForGoodGoesAsideAndTheOthersAreStored) {
  const RunRecord refused = SampleRecord(14), older = SampleRecord(15), next = SampleRecord(16);
  shared->neverIds = {refused.id};
  std::string error;
  ASSERT_TRUE(history::KeepPending(pending, refused, error)) << error;
  ASSERT_TRUE(history::KeepPending(pending, older, error)) << error;
  // Oldest first: the refused record is the first one handed in.
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::last_write_time(folder.Path() / "history.db-pending" / (refused.id + ".json"),
                                   now - 2h);
  std::filesystem::last_write_time(folder.Path() / "history.db-pending" / (older.id + ".json"),
                                   now - 1h);
  {
    history::RecordWriter writer(Opener(), pending, Tell());
    writer.Add(next);
    ASSERT_TRUE(writer.WaitIdle(10s));
  }
  EXPECT_EQ(shared->kept, (std::vector<RunRecord>{next, older}));
  EXPECT_TRUE(Files().empty());
  const auto aside = folder.Path() / "history.db-set-aside";
  EXPECT_TRUE(std::filesystem::is_regular_file(aside / (refused.id + ".json")));
  std::ifstream reason(aside / (refused.id + ".json.reason"));
  std::string line;
  std::getline(reason, line);
  EXPECT_EQ(line, "a value the store never takes");
  EXPECT_NE(told->second.find("the record " + refused.id + " is set aside in"), std::string::npos)
      << told->second;
}

// A pending file is input like any other: values no run has make it a file set aside, and the
// records behind it are stored.
TEST_F(WriterFixture, APendingFileWithImpossibleValuesGoesAside) {
  struct Case {
    const char* what;
    void (*spoil)(RunRecord&);
  };
  const Case cases[] = {
      {"a negative request count", [](RunRecord& r) { r.requests = -5; }},
      {"a huge request count", [](RunRecord& r) { r.requests = INT64_MAX; }},
      {"a NUL in the message", [](RunRecord& r) { r.message = std::string("ok\0hidden", 9); }},
      {"a chip code out of range", [](RunRecord& r) { r.chipCode = 300; }},
      {"a negative chip count", [](RunRecord& r) { r.chipCount = -1; }},
      {"a negative image size", [](RunRecord& r) { r.images[0].size = -1; }},
      {"a copy of no image", [](RunRecord& r) { r.copies[0].image = "Boot"; }},
  };
  std::string error;
  int n = 20;
  for (const Case& spoilt : cases) {
    RunRecord record = SampleRecord(n++);
    spoilt.spoil(record);
    ASSERT_TRUE(history::KeepPending(pending, record, error)) << error;
    RunRecord read;
    EXPECT_FALSE(history::ReadPending(pending + "/" + record.id + ".json", read, error))
        << spoilt.what;
  }
  const RunRecord next = SampleRecord(n);
  {
    history::RecordWriter writer(Opener(), pending, Tell());
    writer.Add(next);
    ASSERT_TRUE(writer.WaitIdle(10s));
  }
  EXPECT_EQ(shared->kept, std::vector<RunRecord>{next});
  EXPECT_TRUE(Files().empty());
  std::size_t aside = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(folder.Path() / "history.db-set-aside")) {
    aside += entry.path().extension() == ".json";
  }
  EXPECT_EQ(aside, std::size(cases));
}

// Texts that are not UTF-8 (a GBK file name) are kept as escapes that give the bytes back.
TEST_F(WriterFixture, TextsThatAreNotUtf8AreStoredEscaped) {
  RunRecord record = SampleRecord(30);
  const std::string gbk = "\xD6\xD0\xCE\xC4.uit";  // 中文 in GBK
  record.images[1].name = gbk;
  {
    history::RecordWriter writer(Opener(), pending, Tell());
    writer.Add(record);
    ASSERT_TRUE(writer.WaitIdle(10s));
  }
  ASSERT_EQ(shared->kept.size(), 1u);
  EXPECT_EQ(shared->kept[0].images[1].name, "\\xD6\\xD0\\xCE\\xC4.uit");
  EXPECT_EQ(history::OriginalBytes(shared->kept[0].images[1].name), gbk);
}

TEST(PendingRecords, ARecordComesBackWholeAndDamagedTextIsRefusedWithoutAThrow) {
  RunRecord record = SampleRecord(9);
  record.message = "quote \" backslash \\ newline \n 状态";
  RunRecord read;
  std::string error;
  ASSERT_TRUE(history::RecordFromJson(history::RecordToJson(record), read, error)) << error;
  EXPECT_EQ(read, record);
  const std::string whole = history::RecordToJson(record);
  for (const std::string& text :
       {std::string(), std::string("[]"), whole.substr(0, whole.size() / 2),
        std::string(R"({"id": 5})"), std::string(R"({"id": "x", "requests": "many"})")}) {
    EXPECT_FALSE(history::RecordFromJson(text, read, error)) << text;
  }
}

// A record set aside by a version that had no station, lot, port or recipe fields is read with
// them empty; one that lacks an older field is still refused.
TEST(PendingRecords, ARecordOfAnOlderVersionHasTheLaterFieldsEmpty) {
  const RunRecord record = SampleRecord(3);
  nlohmann::json old = nlohmann::json::parse(history::RecordToJson(record));
  for (const char* field : {"station", "operator_name", "lot", "program_version", "port_path",
                            "port_label", "recipe_digest"}) {
    ASSERT_EQ(old.erase(field), 1u) << field;
  }
  RunRecord read;
  std::string error;
  ASSERT_TRUE(history::RecordFromJson(old.dump(), read, error)) << error;
  RunRecord expected = record;
  expected.station = expected.operatorName = expected.lot = expected.programVersion = "";
  expected.portPath = expected.portLabel = expected.recipeDigest = "";
  EXPECT_EQ(read, expected);
  old.erase("serial");
  EXPECT_FALSE(history::RecordFromJson(old.dump(), read, error));
}

}  // namespace
}  // namespace kma
