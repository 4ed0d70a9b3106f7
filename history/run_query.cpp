#include "history/run_query.h"

#include <cstring>

namespace kma::history {
namespace {

// Builds one statement: conditions joined by AND, each value a new parameter.
class Builder {
 public:
  explicit Builder(const SqlTarget& target) : target_(target) {}

  // A parameter for `value`, with the cast the server needs to know its type.
  std::string Parameter(ColumnValue value) {
    values_.push_back(std::move(value));
    const std::string number = std::to_string(values_.size());
    if (target_.dialect == SqlDialect::kSqlite) return "?" + number;
    return "$" + number +
           (std::holds_alternative<std::string>(values_.back()) ? "::text" : "::bigint");
  }

  // A run's start time compared with milliseconds since 1970.
  std::string StartedAt(const char* comparison, std::int64_t ms) {
    if (target_.dialect == SqlDialect::kSqlite) {
      return std::string("started_ms ") + comparison + " " + Parameter(ms);
    }
    return std::string("started_at ") + comparison + " timestamptz 'epoch' + " + Parameter(ms) +
           " * interval '1 ms'";
  }

  // The file column `name` as the target names it; empty when the target has no such column.
  std::string Column(const char* name) const {
    for (const RunColumn& column : RunColumns()) {
      if (std::strcmp(column.fileName, name) != 0) continue;
      if (!HasColumn(target_, name)) return {};
      return target_.dialect == SqlDialect::kSqlite ? column.fileName : column.serverName;
    }
    return {};
  }

  // `column` holds `text` somewhere.
  std::string Contains(const std::string& column, const std::string& text) {
    return (target_.dialect == SqlDialect::kSqlite ? "instr(" : "strpos(") + column + ", " +
           Parameter(text) + ") > 0";
  }

  void Where(const std::string& condition) {
    where_ += where_.empty() ? " WHERE " : " AND ";
    where_ += condition;
  }

  // A text column equal to `text`; no run matches on a target without the column.
  void WhereEqual(const char* name, const std::string& text) {
    if (text.empty()) return;
    const std::string column = Column(name);
    Where(column.empty() ? "1 = 0" : column + " = " + Parameter(text));
  }

  void AddFilters(const HistoryQuery& query) {
    if (query.sinceMs != 0) Where(StartedAt(">=", query.sinceMs));
    if (query.untilMs != 0) Where(StartedAt("<", query.untilMs));
    WhereEqual("end_kind", query.end);
    WhereEqual("program", query.program);
    WhereEqual("station", query.station);
    WhereEqual("lot", query.lot);
    if (query.chipCode != 0) {
      Where(Column("chip_code") + " = " + Parameter(std::int64_t{query.chipCode}));
    }
    if (!query.device.empty()) {
      std::string any = Contains("device", query.device);
      for (const char* name : {"port_path", "port_label"}) {
        const std::string column = Column(name);
        if (!column.empty()) any += " OR " + Contains(column, query.device);
      }
      const std::string serial = Column("serial");
      if (!serial.empty()) any += " OR " + serial + " = " + Parameter(query.device);
      Where("(" + any + ")");
    }
  }

  const std::string& WhereText() const { return where_; }
  SqlStatement Finish(std::string sql) { return {std::move(sql), std::move(values_)}; }

 private:
  const SqlTarget& target_;
  std::string where_;
  std::vector<ColumnValue> values_;
};

const char* RunsTable(const SqlTarget& target) {
  return target.dialect == SqlDialect::kSqlite ? "runs" : "kma_runs";
}

// The four counts of a group.
constexpr char kCounts[] =
    "count(*), "
    "sum(CASE WHEN end_kind = 'done' THEN 1 ELSE 0 END), "
    "sum(CASE WHEN end_kind = 'failed' THEN 1 ELSE 0 END), "
    "sum(CASE WHEN end_kind = 'interrupted' THEN 1 ELSE 0 END)";

}  // namespace

bool HasColumn(const SqlTarget& target, const char* name) {
  for (const RunColumn& column : RunColumns()) {
    if (std::strcmp(column.fileName, name) != 0) continue;
    return (target.dialect == SqlDialect::kSqlite
                ? column.sinceFileVersion
                : column.sinceServerVersion) <= target.schemaVersion;
  }
  return false;
}

SqlStatement ListStatement(const SqlTarget& target, const HistoryQuery& query) {
  Builder builder(target);
  builder.AddFilters(query);
  const bool sqlite = target.dialect == SqlDialect::kSqlite;
  std::string sql = std::string("SELECT id FROM ") + RunsTable(target) + builder.WhereText() +
                    " ORDER BY " + (sqlite ? "started_ms" : "started_at") + " DESC, id DESC";
  if (query.limit > 0) sql += " LIMIT " + builder.Parameter(query.limit);
  return builder.Finish(std::move(sql));
}

SummaryStatements SummaryStatementsFor(const SqlTarget& target, const HistoryQuery& query,
                                       SummaryPeriod period, std::int64_t utcOffsetMs) {
  const bool sqlite = target.dialect == SqlDialect::kSqlite;
  // One statement for each: SELECT key, counts FROM runs WHERE filters [GROUP BY ...].
  auto grouped = [&](const std::string& key, const std::string& extraWhere,
                     const std::string& tail) {
    Builder builder(target);
    // The key's own parameters come first: they appear first in the text.
    std::string keyText = key;
    if (key == "period") {
      const std::int64_t length = period == SummaryPeriod::kHour ? 3'600'000 : 86'400'000;
      const std::string ms = sqlite
                                 ? std::string("started_ms")
                                 : std::string("(extract(epoch FROM started_at) * 1000)::bigint");
      const std::string offset = builder.Parameter(utcOffsetMs);
      const std::string len = builder.Parameter(length);
      keyText = "((" + ms + " + " + offset + ") / " + len + ") * " + len + " - " + offset;
    }
    builder.AddFilters(query);
    if (!extraWhere.empty()) builder.Where(extraWhere);
    return builder.Finish("SELECT " + keyText + " AS k, " + kCounts + " FROM " + RunsTable(target) +
                          builder.WhereText() + tail);
  };
  SummaryStatements statements;
  statements.total = grouped("''", "", "");
  statements.periods = grouped("period", "", " GROUP BY 1 ORDER BY 1");
  // A store older than the station's name has one station: the unnamed one.
  statements.stations = HasColumn(target, "station")
                            ? grouped("station", "", " GROUP BY 1 ORDER BY 1")
                            : grouped("''", "", "");
  statements.chips = grouped("chip_code", "", " GROUP BY 1 ORDER BY 1");
  statements.causes =
      grouped("message", "end_kind = 'failed'",
              " GROUP BY 1 ORDER BY 2 DESC, 1 LIMIT " + std::to_string(kSummaryCauses));
  return statements;
}

}  // namespace kma::history
