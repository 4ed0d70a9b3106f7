// Puts the query records (query_cases.h) into a store, as the listing and summary tests of
// kmaflash history need them: a SQLite file or a PostgreSQL URL. With a count, that many more
// records after them, spread over the days before the first.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/history_store.h"
#include "tests/history/query_cases.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: history_seed STORE [COUNT]\n");
    return 2;
  }
  std::string error;
  const std::string location = argv[1];
  auto store = kma::history::IsPostgresLocation(location)
                   ? kma::history::OpenPostgresStore(location, "", error)
                   : kma::history::OpenSqliteStore(location, error);
  if (!store) {
    std::fprintf(stderr, "history_seed: %s\n", error.c_str());
    return 1;
  }
  const int more = argc == 3 ? std::atoi(argv[2]) : 0;
  for (int n = 0; n < kma::test::kQueryRecords + more; ++n) {
    kma::history::RunRecord record = kma::test::QueryRecord(n % kma::test::kQueryRecords);
    if (n >= kma::test::kQueryRecords) {
      record.id = kma::history::NewRecordId();
      record.startedMs -= (n / kma::test::kQueryRecords) * 86'400'000LL + n * 60'000LL;
      record.endedMs = record.startedMs + 4'000;
      // Some days go better than others.
      const int day = n / kma::test::kQueryRecords;
      if (record.end == kma::history::kEndFailed && (n * 37 + day * 11) % 10 < day % 7) {
        record.end = kma::history::kEndDone;
        record.message = "状态：已完成";
      }
    }
    std::string note;
    if (!store->Append(record, note)) {
      std::fprintf(stderr, "history_seed: %s\n", note.c_str());
      return 1;
    }
  }
  return 0;
}
