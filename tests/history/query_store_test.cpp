// The listing filters and the summary of a SQLite file, on every system (the server's are in
// postgres_store_test.cpp).

#include <gtest/gtest.h>

#include "history/history_store.h"
#include "tests/history/query_cases.h"
#include "tests/support/temp_folder.h"

namespace kma {
namespace {

TEST(SqliteQueries, FiltersAndSummariesAreAnsweredByTheFile) {
  test::TempFolder folder;
  std::string error;
  auto store = history::OpenSqliteStore((folder.Path() / "history.db").string(), error);
  ASSERT_TRUE(store) << error;
  test::AppendQueryRecords(*store);
  test::CheckQueries(*store);
}

}  // namespace
}  // namespace kma
