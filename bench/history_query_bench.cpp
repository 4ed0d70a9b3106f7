// kmaflash history at a floor's size, on a SQLite file: the summary over 1,000,000 records
// (runs, done, failed per day, per station, per chip, the failure causes), the newest 100 of one
// end, and 100,000 records read for --csv. The file is filled once per size, in one transaction
// of plain inserts, and kept in the temporary folder while the program runs.
//
// The summary on a server: KMA_BENCH_PG_URL=postgresql://... (over the
// server's records, whatever it holds).

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "history/run_columns.h"
#include "tools/kmaflash/history_output.h"

namespace kma {
namespace {

constexpr std::int64_t kStart = 1'735'689'600'000;  // 2025-01-01 UTC
// The LL keeps the product in 64 bits: 31,536,000,000 does not fit in a 32-bit int.
constexpr std::int64_t kYearMs = 365LL * 86'400'000;

const char* const kCauses[] = {
    "Read back error", "写入失败", "Write error", "Erase error", "The player stopped answering",
    "Identify failed"};

// Record n of a year at a floor: twenty stations, four chips, fifty lots, 91 % done.
history::RunRecord FloorRecord(std::int64_t n, std::int64_t count) {
  history::RunRecord record;
  // Two groups of 16 hex digits and the closing zero fill the 33 bytes. The first group is n
  // itself, which keeps ids unique and in the order of the start times.
  char id[33];
  std::snprintf(id, sizeof id, "%016llx%016llx", static_cast<unsigned long long>(n),
                static_cast<unsigned long long>(n * 2654435761ULL));
  record.id = id;
  // Whole-number division spreads the starts evenly over the year: 31,536 ms apart for 1,000,000
  // records, 315,360 ms for 100,000. A count above kYearMs would give a step of 0 and one start
  // time for all.
  record.startedMs = kStart + n * (kYearMs / count);
  record.endedMs = record.startedMs + 41'000;
  record.program = n % 5 == 0 ? "Downloader" : "kmaflash station";
  record.host = "floor-" + std::to_string(n % 20);
  record.station = "line-" + std::to_string(n % 20);
  record.operatorName = "operator " + std::to_string(n % 60);
  // The lot depends on n alone, so 1,000,000 records make lots 0 to 49, and 100,000 make only 0 to
  // 4.
  record.lot = "LOT-" + std::to_string(n / 20'000);
  record.programVersion = "2.7.0";
  // Port path, port label and device letter all follow n % 8, so a port keeps the same label and
  // device in every record.
  record.portPath = "pci-0000:00:14.0-usb-0:1." + std::to_string(n % 8 + 1) + ":1.0";
  record.portLabel = "A" + std::to_string(n % 8 + 1);
  record.recipeDigest = std::string(64, 'e');
  record.device = "/dev/sd" + std::string(1, static_cast<char>('b' + n % 8));
  record.serial = "SN" + std::to_string(100'000 + n);
  const std::int32_t chips[] = {0x73, 0xF1, 0xDA, 0xDC};
  record.chipCode = chips[n % 4];
  record.chipCount = 1;
  record.geometry = {1, 1, 2, 4, 8, 256, 128};
  record.images = {{"bin", 65536, std::string(64, 'a')},
                   {"KMA2700.uit", 30000, std::string(64, 'b')},
                   {"KMA2700.hzk", 200000, std::string(64, 'c')}};
  for (const char* image : {"IMPM", "UIT", "Font"}) {
    record.copies.push_back({image, false, 2, true, true});
    record.copies.push_back({image, true, 1000, true, true});
  }
  // 7919 leaves 19 on division by 100, which shares no factor with 100, so any 100 records in a
  // row take each roll once: 91 done, 8 failed, 1 interrupted. For example n = 5 rolls 95, a
  // failure with kCauses[5], "Identify failed". The 6 in the message's index must match the length
  // of kCauses.
  const std::int64_t roll = (n * 7919) % 100;
  record.end = roll < 91   ? history::kEndDone
               : roll < 99 ? history::kEndFailed
                           : history::kEndInterrupted;
  record.message = roll < 91 ? "状态：已完成" : roll < 99 ? kCauses[roll % 6] : "Stopped";
  record.requests = 12'345;
  record.seconds = 41.0;
  return record;
}

}  // namespace

// The benchmark's own folder, removed at its end.
const std::filesystem::path& BenchFolder() {
  // The random suffix is drawn once, on the first call, so the fill and the removal in main name
  // the same folder, while two programs running at once get different ones.
  static const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("kma-history-query-bench-" + std::to_string(std::random_device()()));
  return folder;
}

namespace {

// A file of `count` records, made once: the store makes the schema, plain inserts fill it.
std::string FloorFile(std::int64_t count) {
  static std::map<std::int64_t, std::string> made;
  if (auto found = made.find(count); found != made.end()) return found->second;
  const std::filesystem::path& folder = BenchFolder();
  std::filesystem::create_directories(folder);
  const std::string path = (folder / ("floor-" + std::to_string(count) + ".db")).string();
  std::string error;
  // The store is dropped at the end of this condition, so it is closed again before the plain
  // connection below opens the file.
  if (!history::OpenSqliteStore(path, error)) return {};
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
  std::string names, values;
  int index = 0;
  for (const history::RunColumn& column : history::RunColumns()) {
    // Read before index goes up, so only the first column goes without a comma: "a, b" beside "?1,
    // ?2".
    const std::string separator = index ? ", " : "";
    names += separator + column.fileName;
    values += separator + "?" + std::to_string(++index);
  }
  sqlite3_stmt* run = nullptr;
  sqlite3_stmt* image = nullptr;
  sqlite3_stmt* copy = nullptr;
  sqlite3_prepare_v2(db, ("INSERT INTO runs(" + names + ") VALUES(" + values + ")").c_str(), -1,
                     &run, nullptr);
  // No columns are named here or for copies, so the number and order of values must follow the
  // tables the store creates.
  sqlite3_prepare_v2(db, "INSERT INTO images VALUES(?1, ?2, ?3, ?4, ?5)", -1, &image, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO copies VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)", -1, &copy,
                     nullptr);
  for (std::int64_t n = 0; n < count; ++n) {
    const history::RunRecord record = FloorRecord(n, count);
    int at = 0;
    for (const history::RunColumn& column : history::RunColumns()) {
      const history::ColumnValue value = column.get(record);
      ++at;
      if (const auto* text = std::get_if<std::string>(&value)) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once; value is gone by the time the
        // statement is stepped.
        sqlite3_bind_text(run, at, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
      } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
        sqlite3_bind_int64(run, at, *number);
      } else {
        sqlite3_bind_double(run, at, std::get<double>(value));
      }
    }
    sqlite3_step(run);
    // A reset readies the statement for the next row but keeps its bindings, so each row binds
    // every parameter anew.
    sqlite3_reset(run);
    for (std::size_t i = 0; i < record.images.size(); ++i) {
      const history::ImageRecord& im = record.images[i];
      sqlite3_bind_text(image, 1, record.id.c_str(), -1, SQLITE_TRANSIENT);
      // The position in the record is stored with the row, as it is for copies below.
      sqlite3_bind_int64(image, 2, static_cast<std::int64_t>(i));
      sqlite3_bind_text(image, 3, im.name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(image, 4, im.size);
      sqlite3_bind_text(image, 5, im.sha256.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(image);
      sqlite3_reset(image);
    }
    for (std::size_t i = 0; i < record.copies.size(); ++i) {
      const history::CopyRecord& c = record.copies[i];
      sqlite3_bind_text(copy, 1, record.id.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(copy, 2, static_cast<std::int64_t>(i));
      sqlite3_bind_text(copy, 3, c.image.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int64(copy, 4, c.backup);
      sqlite3_bind_int64(copy, 5, c.area);
      sqlite3_bind_int64(copy, 6, c.written);
      sqlite3_bind_int64(copy, 7, c.readBack);
      sqlite3_step(copy);
      sqlite3_reset(copy);
    }
  }
  // Statements go before the connection: sqlite3_close refuses to close while one is still open.
  sqlite3_finalize(run);
  sqlite3_finalize(image);
  sqlite3_finalize(copy);
  // ANALYZE gathers the index statistics SQLite's query planner uses, over the finished rows.
  sqlite3_exec(db, "COMMIT; ANALYZE", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  // Remembered only once filled, so a file whose store could not be opened is tried again on the
  // next call.
  return made[count] = path;
}

// On null the benchmark is already marked as skipped, and the caller must return without entering
// its loop.
std::unique_ptr<history::HistoryStore> OpenFloor(benchmark::State& state, std::int64_t count) {
  const std::string path = FloorFile(count);
  std::string error;
  auto store = path.empty() ? nullptr : history::OpenSqliteReader(path, error);
  if (!store) state.SkipWithError(("cannot make the file: " + error).c_str());
  return store;
}

// kmaflash history --summary: everything, or one day's failures by hour.
void BM_SqliteSummary(benchmark::State& state) {
  auto store = OpenFloor(state, state.range(0));
  if (!store) return;
  history::HistoryQuery query;
  const bool filtered = state.range(1) != 0;
  if (filtered) {
    // Day 100 is 11 April. With starts 31,536 ms apart a day holds about 2,740 of the 1,000,000
    // records, and one station of twenty about 137 of them.
    query.sinceMs = kStart + 100 * 86'400'000LL;
    query.untilMs = query.sinceMs + 86'400'000;
    query.station = "line-3";
  }
  std::int64_t runs = 0;
  for (auto _ : state) {
    history::HistorySummary summary;
    std::string error;
    if (!store->Summarize(query,
                          filtered ? history::SummaryPeriod::kHour : history::SummaryPeriod::kDay,
                          0, summary, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    runs = summary.total.runs;
  }
  state.counters["runs"] = static_cast<double>(runs);
  state.SetLabel(filtered ? "one station, one day, by hour" : "all, by day");
}
// The second argument switches the filter on. Both cases use the same count, so they share one
// file.
BENCHMARK(BM_SqliteSummary)
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// kmaflash history --end failed --limit 100.
void BM_SqliteNewest100Failed(benchmark::State& state) {
  auto store = OpenFloor(state, state.range(0));
  if (!store) return;
  history::HistoryQuery query;
  query.end = history::kEndFailed;
  query.limit = 100;
  for (auto _ : state) {
    std::vector<history::RunRecord> records;
    std::string error;
    // 8 % of 1,000,000 records failed, so the limit is always reached and any other number is an
    // error. The newest 100 failures lie within roughly the last 1,250 records.
    if (!store->List(query, records, error) || records.size() != 100) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
}
BENCHMARK(BM_SqliteNewest100Failed)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// Reading 100,000 records whole (images and copies too), as --csv and --json do.
void BM_SqliteList100k(benchmark::State& state) {
  auto store = OpenFloor(state, state.range(0));
  if (!store) return;
  for (auto _ : state) {
    std::vector<history::RunRecord> records;
    std::string error;
    if (!store->List({}, records, error) ||
        records.size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SqliteList100k)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// kmaflash history --csv over 100,000 records: read and written as CSV.
void BM_SqliteCsv100k(benchmark::State& state) {
  auto store = OpenFloor(state, state.range(0));
  if (!store) return;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::vector<history::RunRecord> records;
    std::string error;
    if (!store->List({}, records, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    bytes = tool::RecordsCsv(records).size();
  }
  // The size of one pass's CSV in units of 1,000,000 bytes, not a rate.
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_SqliteCsv100k)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The server's summary of what it holds (KMA_BENCH_PG_URL).
void BM_PostgresSummary(benchmark::State& state) {
  const char* url = std::getenv("KMA_BENCH_PG_URL");
  if (!url) {
    state.SkipWithError("no server: set KMA_BENCH_PG_URL=postgresql://... to measure");
    return;
  }
  std::string error;
  // Opened once, outside the timing. If that fails, the first pass skips with the message left in
  // error.
  auto store = history::OpenPostgresReader(url, error);
  std::int64_t runs = 0;
  for (auto _ : state) {
    history::HistorySummary summary;
    if (!store || !store->Summarize({}, history::SummaryPeriod::kDay, 0, summary, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    runs = summary.total.runs;
  }
  state.counters["runs"] = static_cast<double>(runs);
}
BENCHMARK(BM_PostgresSummary)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace kma

// A main of its own, since the folder must outlast every benchmark that shares its files. By the
// time it is removed, each benchmark has returned and closed its reader.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(kma::BenchFolder());
  return 0;
}
