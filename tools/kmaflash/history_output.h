#pragma once
// What kmaflash history prints of the records and summaries a store gives: the short and long
// lines, JSON, CSV, the summary's text and JSON, and the HTML report. Pure functions of what
// they are given, but for the local time zone (the TZ variable), in which times are shown.

#include <string>
#include <vector>

#include "history/run_record.h"
#include "tools/kmaflash/json_writer.h"

namespace kma::tool {

// The record as --json prints it.
JsonObject RecordJson(const history::RunRecord& record);

// The record on one line of at most kRecordLineColumns terminal columns: when it started, how it
// ended, the chip, the place (port label, else the device) and the message, cut to fit.
inline constexpr std::size_t kRecordLineColumns = 100;
std::string RecordLine(const history::RunRecord& record);

// The record's line followed by indented lines with everything else it holds.
std::string RecordLongText(const history::RunRecord& record);

// The records as CSV (RFC 4180: CRLF line ends, fields quoted where needed, UTF-8): a header row
// of the --json names (an object's members as "object.member"; an array as its JSON text in one
// field), then one row a record.
std::string RecordsCsv(const std::vector<history::RunRecord>& records);

// The yield of a tally: done runs of all runs, in percent; 0 of none.
double YieldPercent(const history::RunTally& tally);

// A period's name: "2026-12-16" for a day, "2026-12-16 08:00" for an hour, local time.
std::string PeriodName(const std::string& key, history::SummaryPeriod period);

// A chip code's name: "0x73"; "none" for 0 (runs that never read it).
std::string ChipName(const std::string& key);

// The offset of local time from UTC now, in milliseconds (east is positive).
std::int64_t LocalUtcOffsetMs();

// The summary as --summary prints it, and as --summary --json.
std::string SummaryText(const history::HistorySummary& summary, history::SummaryPeriod period,
                        const std::string& store);
JsonObject SummaryJson(const history::HistorySummary& summary, history::SummaryPeriod period,
                       const std::string& store);

// One HTML page that needs nothing else: the summary's tables and charts drawn as SVG.
// `covers` says which records it counts (the period and filters asked).
std::string SummaryReportHtml(const history::HistorySummary& summary, history::SummaryPeriod period,
                              const std::string& store, const std::string& covers);

}  // namespace kma::tool
