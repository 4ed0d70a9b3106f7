// The history's cost per record: one append to the SQLite file (one transaction, WAL), and one
// append through the PostgreSQL store (the local copy and outbox entry, the send, the outbox
// entry cleared); and the hand-off to the writer, the only part a run's end waits for. The
// PostgreSQL figures need a server: KMA_BENCH_PG_URL=postgresql://... Also the digest of an image,
// which every recorded run takes of its files at its start.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "history/history_store.h"
#include "history/record_writer.h"
#include "history/sha256.h"

namespace kma {
namespace {

history::RunRecord BenchRecord(std::int64_t n) {
  history::RunRecord record;
  record.id = history::NewRecordId();
  record.startedMs = 1'765'000'000'000 + n;
  record.endedMs = record.startedMs + 4000;
  record.program = "kmaflash station";
  record.host = "bench";
  record.device = "/dev/sd" + std::string(1, static_cast<char>('b' + n % 10));
  record.serial = "SN" + std::to_string(n);
  record.chipCode = 0xF1;
  record.chipCount = 1;
  record.geometry = {1, 1, 2, 4, 8, 256, 128};
  record.images = {{"bin", 65536, std::string(64, 'a')},
                   {"KMA2700.uit", 30000, std::string(64, 'b')},
                   {"KMA2700.hzk", 200000, std::string(64, 'c')}};
  for (const char* image : {"IMPM", "UIT", "Font"}) {
    record.copies.push_back({image, false, 2, true, true});
    record.copies.push_back({image, true, 1000, true, true});
  }
  record.end = history::kEndDone;
  record.message = "状态：已完成";
  record.requests = 12345;
  record.seconds = 4.0;
  return record;
}

// A folder of the benchmark's own, removed at the end.
struct BenchFolder {
  BenchFolder() {
    path = std::filesystem::temp_directory_path() / "kma-history-bench";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~BenchFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

void AppendAll(benchmark::State& state, history::HistoryStore& store) {
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const history::RunRecord record = BenchRecord(n++);
    state.ResumeTiming();
    std::string note;
    if (!store.Append(record, note)) {
      state.SkipWithError(note.c_str());
      return;
    }
    if (!note.empty()) {
      state.SkipWithError(note.c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("per record");
}

void BM_SqliteAppend(benchmark::State& state) {
  BenchFolder folder;
  std::string error;
  auto store = history::OpenSqliteStore((folder.path / "history.db").string(), error);
  if (!store) {
    state.SkipWithError(error.c_str());
    return;
  }
  AppendAll(state, *store);
}
BENCHMARK(BM_SqliteAppend)->Unit(benchmark::kMicrosecond);

void BM_PostgresAppend(benchmark::State& state) {
  const char* url = std::getenv("KMA_BENCH_PG_URL");
  if (!url) {
    state.SkipWithError("no server: set KMA_BENCH_PG_URL=postgresql://... to measure");
    return;
  }
  BenchFolder folder;
  std::string error;
  auto store = history::OpenPostgresStore(url, (folder.path / "outbox.db").string(), error);
  if (!store) {
    state.SkipWithError(error.c_str());
    return;
  }
  AppendAll(state, *store);
}
BENCHMARK(BM_PostgresAppend)->Unit(benchmark::kMicrosecond);

// What a run's end pays to record its run: handing the record to the writer, which writes it
// to the SQLite file on its own thread. The file's cost is BM_SqliteAppend's, off the run.
void BM_WriterHandOff(benchmark::State& state) {
  BenchFolder folder;
  const std::string path = (folder.path / "history.db").string();
  history::RecordWriter writer(
      [path](std::string& error) { return history::OpenSqliteStore(path, error); },
      path + "-pending", {});
  std::int64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    history::RunRecord record = BenchRecord(n++);
    state.ResumeTiming();
    writer.Add(std::move(record));
  }
  // Past the timed loop: the records are written before the folder goes.
  writer.WaitIdle(std::chrono::minutes(5));
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("per record");
}
BENCHMARK(BM_WriterHandOff)->Unit(benchmark::kMicrosecond);

// Listing the newest 100 records of a file that holds `state.range(0)`.
void BM_SqliteListNewest100(benchmark::State& state) {
  BenchFolder folder;
  std::string error;
  auto store = history::OpenSqliteStore((folder.path / "history.db").string(), error);
  for (std::int64_t n = 0; n < state.range(0); ++n) {
    std::string note;
    store->Append(BenchRecord(n), note);
  }
  history::HistoryQuery query;
  query.limit = 100;
  for (auto _ : state) {
    std::vector<history::RunRecord> records;
    store->List(query, records, error);
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(BM_SqliteListNewest100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_Sha256(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) {
    benchmark::DoNotOptimize(history::Sha256Hex(bytes.data(), bytes.size()));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kma

BENCHMARK_MAIN();
