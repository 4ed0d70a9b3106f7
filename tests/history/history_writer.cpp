// One of several programs appending to the same history file at once: waits until its standard
// input reaches its end (the test closes it for every writer at the same moment), then opens
// the file and appends its records one transaction each. Exit status 0 when all were kept.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "history/history_store.h"
#include "tests/history/sample_records.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: history_writer FILE COUNT DEVICE\n");
    return 2;
  }
  while (std::getchar() != EOF) {
  }
  std::string error;
  auto store = kma::history::OpenSqliteStore(argv[1], error);
  if (!store) {
    std::fprintf(stderr, "history_writer: %s\n", error.c_str());
    return 1;
  }
  const int count = std::atoi(argv[2]);
  for (int i = 0; i < count; ++i) {
    std::string note;
    if (!store->Append(kma::test::SampleRecord(i, argv[3]), note)) {
      std::fprintf(stderr, "history_writer: %s\n", note.c_str());
      return 1;
    }
  }
  return 0;
}
