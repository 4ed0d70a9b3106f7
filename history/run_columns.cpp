/*
 * Builds the one table that both stores' statements and row reads go through, pairing each column
 * with a getter and a setter on a run record. Small templates generate most entries from a pointer
 * to member given as a template argument, so the accessors capture nothing and fit the plain
 * function pointers of a column. A getter widens its field into the variant; a setter checks the
 * variant's held type, and for whole numbers the range, before it writes, so a refused value
 * leaves the field as it was.
 */
#include "history/run_columns.h"

#include <limits>

namespace kma::history {
namespace {

// `since` is the file schema and `serverSince` the server schema that brought the column. They
// count separately: "serial" passes 2 and keeps the default 1, so HasColumn finds it on a server
// of schema 1 but not in a file of schema 1.
template <std::string RunRecord::*Field>
constexpr RunColumn Text(const char* name, int since = 1, int serverSince = 1) {
  return {name,
          name,
          ColumnType::kText,
          since,
          serverSince,
          [](const RunRecord& r) { return ColumnValue(r.*Field); },
          [](RunRecord& r, const ColumnValue& v) {
            if (const auto* text = std::get_if<std::string>(&v)) {
              r.*Field = *text;
              return true;
            }
            return false;
          }};
}

// Any whole number that fits the field's type.
template <typename T>
bool Fits(const ColumnValue& v, T& out) {
  const auto* number = std::get_if<std::int64_t>(&v);
  // Compared in 64 bits, before the narrowing cast. For a 32-bit field 3000000000 is above
  // 2147483647 and is refused rather than wrapped; for a 64-bit field neither bound can fail.
  if (!number || *number < std::numeric_limits<T>::min() ||
      *number > std::numeric_limits<T>::max()) {
    return false;
  }
  out = static_cast<T>(*number);
  return true;
}

template <typename Owner, typename T, T Owner::*Field>
T& Member(RunRecord& r) {
  // Resolved at compile time: the branch not taken is discarded, so a pointer to a geometry member
  // is never applied to the record itself.
  if constexpr (std::is_same_v<Owner, RunRecord>) {
    return r.*Field;
  } else {
    return r.geometry.*Field;
  }
}

template <typename Owner, typename T, T Owner::*Field>
const T& Member(const RunRecord& r) {
  if constexpr (std::is_same_v<Owner, RunRecord>) {
    return r.*Field;
  } else {
    return r.geometry.*Field;
  }
}

template <typename Owner, typename T, T Owner::*Field>
constexpr RunColumn Whole(const char* fileName, const char* serverName, ColumnType type) {
  return {fileName,
          serverName,
          type,
          1,
          1,
          [](const RunRecord& r) {
            return ColumnValue(static_cast<std::int64_t>(Member<Owner, T, Field>(r)));
          },
          [](RunRecord& r, const ColumnValue& v) { return Fits(v, Member<Owner, T, Field>(r)); }};
}

template <typename Owner, typename T, T Owner::*Field>
constexpr RunColumn Whole(const char* name) {
  // A 64-bit field such as `requests` becomes bigint on the server, a 32-bit one integer. Size
  // cannot tell a time from a count, so the time columns name their type through the other
  // overload.
  return Whole<Owner, T, Field>(name, name,
                                sizeof(T) > 4 ? ColumnType::kBigInteger : ColumnType::kInteger);
}

// Queries find columns here by file name: a filter on a name missing from this list turns into "1
// = 0" and matches no run. The summary also writes "station", "chip_code" and "message" unchanged
// for both dialects, so those need the same name in both stores.
constexpr RunColumn kColumns[] = {
    Text<&RunRecord::id>("id"),
    Whole<RunRecord, std::int64_t, &RunRecord::startedMs>("started_ms", "started_at",
                                                          ColumnType::kTime),
    Whole<RunRecord, std::int64_t, &RunRecord::endedMs>("ended_ms", "ended_at", ColumnType::kTime),
    Text<&RunRecord::program>("program"),
    Text<&RunRecord::host>("host"),
    Text<&RunRecord::device>("device"),
    Text<&RunRecord::serial>("serial", 2),
    Whole<RunRecord, std::int32_t, &RunRecord::chipCode>("chip_code"),
    Whole<RunRecord, std::int32_t, &RunRecord::chipCount>("chip_count"),
    Whole<FlashGeometry, std::int32_t, &FlashGeometry::largePage>("large_page"),
    Whole<FlashGeometry, std::int32_t, &FlashGeometry::unitCount>("unit_count"),
    Whole<FlashGeometry, std::int32_t, &FlashGeometry::rowAddressCycles>("row_address_cycles"),
    Whole<FlashGeometry, std::int32_t, &FlashGeometry::sectorsPerPage>("sectors_per_page"),
    Whole<FlashGeometry, std::int32_t, &FlashGeometry::blockShift>("block_shift"),
    Whole<FlashGeometry, std::int32_t, &FlashGeometry::sectorsPerBlock>("sectors_per_block"),
    Whole<FlashGeometry, std::int32_t, &FlashGeometry::capacityMB>("capacity_mb"),
    Text<&RunRecord::end>("end_kind"),
    Text<&RunRecord::message>("message"),
    Whole<RunRecord, std::int64_t, &RunRecord::requests>("requests"),
    {"seconds", "seconds", ColumnType::kReal, 1, 1,
     [](const RunRecord& r) { return ColumnValue(r.seconds); },
     [](RunRecord& r, const ColumnValue& v) {
       // Only a double is taken; a whole number held as an integer is refused, not converted.
       if (const auto* real = std::get_if<double>(&v)) {
         r.seconds = *real;
         return true;
       }
       return false;
     }},
    // Where and for what: file schema 3, server schema 2.
    Text<&RunRecord::station>("station", 3, 2),
    Text<&RunRecord::operatorName>("operator_name", 3, 2),
    Text<&RunRecord::lot>("lot", 3, 2),
    Text<&RunRecord::programVersion>("program_version", 3, 2),
    Text<&RunRecord::portPath>("port_path", 3, 2),
    Text<&RunRecord::portLabel>("port_label", 3, 2),
    Text<&RunRecord::recipeDigest>("recipe_digest", 3, 2),
};

}  // namespace

std::span<const RunColumn> RunColumns() {
  return kColumns;
}

const char* FileTypeName(ColumnType type) {
  switch (type) {
    case ColumnType::kText:
      return "TEXT";
    case ColumnType::kReal:
      return "REAL";
    case ColumnType::kInteger:
    case ColumnType::kBigInteger:
    case ColumnType::kTime:
      // SQLite gets one type for all three, so times stay plain milliseconds there.
      break;
  }
  return "INTEGER";
}

const char* ServerTypeName(ColumnType type) {
  switch (type) {
    case ColumnType::kText:
      return "text";
    case ColumnType::kInteger:
      return "integer";
    case ColumnType::kBigInteger:
      return "bigint";
    case ColumnType::kReal:
      return "double precision";
    case ColumnType::kTime:
      break;
  }
  return "timestamptz";
}

}  // namespace kma::history
