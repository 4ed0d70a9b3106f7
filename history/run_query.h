#pragma once
// The statements a listing and a summary send, once for both stores: the filters of a
// HistoryQuery as a WHERE clause whose values travel as statement parameters (never in the SQL
// text), and the summary's GROUP BY statements. SQLite numbers its parameters ?1, ?2, ...; the
// server $1, $2, ... and keeps times as timestamptz; the rest is the same text.

#include <cstdint>
#include <string>
#include <vector>

#include "history/run_columns.h"
#include "history/run_record.h"

namespace kma::history {

enum class SqlDialect { kSqlite, kPostgres };

// A statement and its parameters in order: the first value is parameter 1.
struct SqlStatement {
  std::string sql;
  std::vector<ColumnValue> values;
};

// What the store holds: its dialect, its runs table, and the schema of its rows (a file or
// server older than a column has no such column to filter on or group by).
struct SqlTarget {
  SqlDialect dialect = SqlDialect::kSqlite;
  int schemaVersion = 0;
};

// True when the target's runs table has `name` (a file column's name).
bool HasColumn(const SqlTarget& target, const char* name);

// The id of every run the query matches, newest first, at most query.limit of them.
SqlStatement ListStatement(const SqlTarget& target, const HistoryQuery& query);

// Each statement's rows: a key and the runs, done, failed and interrupted counts, for the
// totals (an empty key), the periods, the stations, the chips and the failure causes.
// `utcOffsetMs` moves the periods' edges to local midnight and local hours.
struct SummaryStatements {
  SqlStatement total, periods, stations, chips, causes;
};
SummaryStatements SummaryStatementsFor(const SqlTarget& target, const HistoryQuery& query,
                                       SummaryPeriod period, std::int64_t utcOffsetMs);

// The most failure causes a summary ranks.
inline constexpr int kSummaryCauses = 20;

}  // namespace kma::history
