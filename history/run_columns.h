#pragma once
// The columns of a run's row, once for both stores: each column's name and type in the SQLite
// file and on the server, and how it is taken from and put into a record. The stores build
// their statements from this list and read rows back by these names.

#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "history/run_record.h"

namespace kma::history {

enum class ColumnType {
  kText,
  kInteger,  // fits 32 bits
  kBigInteger,
  kReal,
  kTime,  // milliseconds since 1970 UTC: an integer in the file, a timestamptz on the server
};

using ColumnValue = std::variant<std::int64_t, double, std::string>;

struct RunColumn {
  const char* fileName;    // the SQLite file's column
  const char* serverName;  // the server's column
  ColumnType type;
  int sinceFileVersion;    // the file schema that brought the column
  int sinceServerVersion;  // the server schema that brought it
  ColumnValue (*get)(const RunRecord& record);
  // False when the value does not fit the field (a damaged row).
  bool (*set)(RunRecord& record, const ColumnValue& value);
};

// The columns in the order statements list them; the first is the primary key.
std::span<const RunColumn> RunColumns();

// The type's name in a CREATE TABLE.
const char* FileTypeName(ColumnType type);
const char* ServerTypeName(ColumnType type);

}  // namespace kma::history
