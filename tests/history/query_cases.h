/*
 * Builds a fixed set of run records, stores them, and checks that a store filters and summarizes
 * them as plain loops over the same records do. AppendQueryRecords has to run first, on an empty
 * store, because CheckQueries expects these records and nothing else. CheckQueries calls
 * QueryRecord again instead of keeping what was appended, so the same n must give an equal record
 * each time. Each entry of FilterCases states one rule twice, as a query for the store and as a
 * predicate for the loop, and the two results are compared.
 */
#pragma once
// The listing filters and the summary, the same cases for every store: a dozen records spread
// over two days, three devices, two chips, two stations, three lots and every end; each filter
// against what the records say, and the store's summary against one counted from its listing.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "history/history_store.h"
#include "tests/history/sample_records.h"

namespace kma::test {

inline history::RunRecord QueryRecord(int n) {
  history::RunRecord record =
      SampleRecord(n, n % 3 == 0 ? "sim:chip=0x73" : "/dev/sd" + std::string(1, 'b' + n % 3));
  char id[33];
  // Zero-padded to 32 hex digits, with the 33rd char for the terminator: n = 5 gives 26 zeros and
  // then c0de05.
  std::snprintf(id, sizeof id, "%032x", 0xC0DE00 + n);
  record.id = id;
  // Five hours apart: the records cover three days (UTC) and a dozen hours.
  record.startedMs = 1'765'000'000'000 + n * 5 * 3'600'000LL;
  record.endedMs = record.startedMs + 4'000;
  // The code goes by n % 4 but the device by n % 3, so they can disagree: record 3 has chip=0x73
  // in its device and 0xF1 here. A chip filter that read the device's text would fail.
  record.chipCode = n % 4 == 0 ? 0x73 : 0xF1;
  record.program = n % 3 == 2 ? "kmaflash download" : "kmaflash station";
  if (n == 7) record.end = history::kEndInterrupted;
  // A message with what CSV must quote and a line must not hold.
  if (n == 4) record.message = "done, \"all\" read back;\nnext\tplayer";
  // A message and a device longer than a line has room for.
  if (n == 10) {
    record.device = "sim:chip=0xF1,file=/srv/players/line-1/hub-3/port-4/flash.bin";
    record.message =
        "状态：已完成，全部六份映像均已写入并读回核对无误，播放器可以取下，请放入下一台";
  }
  // Has to follow the change of record 7's end, so that an interrupted run is given no failure
  // cause. The choice by n % 5 yields two different causes for the summary to group.
  if (record.end == history::kEndFailed)
    record.message = n % 5 == 1 ? "Read back error" : "写入失败";
  return record;
}

// The totals at the end of CheckQueries are counted for exactly this many records; another number
// means counting them again.
inline constexpr int kQueryRecords = 12;

// A failed ASSERT leaves only this function, so the calling test still goes on to its next
// statement. Records go in oldest first, the reverse of the order the listing is expected in.
inline void AppendQueryRecords(history::HistoryStore& store) {
  for (int n = 0; n < kQueryRecords; ++n) {
    std::string note;
    ASSERT_TRUE(store.Append(QueryRecord(n), note)) << note;
  }
}

// `set` fills the query and `keeps` decides on one record at a time. A predicate cannot count, so
// a case that sets query.limit must repeat the number in `limit`, where 0 means no cap.
struct FilterCase {
  const char* name;
  std::function<void(history::HistoryQuery&)> set;
  std::function<bool(const history::RunRecord&)> keeps;
  std::size_t limit = 0;
};

inline std::vector<FilterCase> FilterCases() {
  using history::HistoryQuery;
  using history::RunRecord;
  // Both bounds are exact start times, so a wrong < or <= shows: since t4 and until t9 keeps
  // records 4 to 8, with 4 in and 9 out. The lambdas copy them, as they outlive this function.
  const std::int64_t t4 = QueryRecord(4).startedMs, t9 = QueryRecord(9).startedMs;
  return {
      {"everything", [](HistoryQuery&) {}, [](const RunRecord&) { return true; }},
      {"since", [=](HistoryQuery& q) { q.sinceMs = t4; },
       [=](const RunRecord& r) { return r.startedMs >= t4; }},
      {"until, not inclusive", [=](HistoryQuery& q) { q.untilMs = t4; },
       [=](const RunRecord& r) { return r.startedMs < t4; }},
      {"since and until", [=](HistoryQuery& q) { q.sinceMs = t4, q.untilMs = t9; },
       [=](const RunRecord& r) { return r.startedMs >= t4 && r.startedMs < t9; }},
      {"end failed", [](HistoryQuery& q) { q.end = history::kEndFailed; },
       [](const RunRecord& r) { return r.end == history::kEndFailed; }},
      {"end interrupted", [](HistoryQuery& q) { q.end = history::kEndInterrupted; },
       [](const RunRecord& r) { return r.end == history::kEndInterrupted; }},
      {"program", [](HistoryQuery& q) { q.program = "kmaflash download"; },
       [](const RunRecord& r) { return r.program == "kmaflash download"; }},
      {"chip", [](HistoryQuery& q) { q.chipCode = 0x73; },
       [](const RunRecord& r) { return r.chipCode == 0x73; }},
      {"station", [](HistoryQuery& q) { q.station = "line-2"; },
       [](const RunRecord& r) { return r.station == "line-2"; }},
      {"lot", [](HistoryQuery& q) { q.lot = "LOT-1"; },
       [](const RunRecord& r) { return r.lot == "LOT-1"; }},
      {"part of a device's name", [](HistoryQuery& q) { q.device = "chip=0x"; },
       [](const RunRecord& r) { return r.device.find("chip=0x") != std::string::npos; }},
      {"a port label", [](HistoryQuery& q) { q.device = "A3"; },
       [](const RunRecord& r) { return r.portLabel == "A3"; }},
      {"a whole serial number", [](HistoryQuery& q) { q.device = "SN1005"; },
       [](const RunRecord& r) { return r.serial == "SN1005"; }},
      {"part of a serial number is not one", [](HistoryQuery& q) { q.device = "SN100"; },
       [](const RunRecord&) { return false; }},
      {"a quote is only text", [](HistoryQuery& q) { q.station = "x' OR '1'='1"; },
       [](const RunRecord&) { return false; }},
      {"every filter at once",
       [=](HistoryQuery& q) {
         q.sinceMs = t4, q.end = history::kEndFailed, q.station = "line-1", q.device = "/dev/";
       },
       [=](const RunRecord& r) {
         return r.startedMs >= t4 && r.end == history::kEndFailed && r.station == "line-1" &&
                r.device.find("/dev/") != std::string::npos;
       }},
      {"the newest few failed", [](HistoryQuery& q) { q.end = history::kEndFailed, q.limit = 2; },
       [](const RunRecord& r) { return r.end == history::kEndFailed; }, 2},
  };
}

// Keeps the last six digits, such as c0de05, for a short failure message. An id under 26
// characters would make substr throw.
inline std::vector<std::string> Ids(const std::vector<history::RunRecord>& records) {
  std::vector<std::string> ids;
  for (const history::RunRecord& record : records) ids.push_back(record.id.substr(26));
  return ids;
}

// Every case against the store, then the summaries.
inline void CheckQueries(history::HistoryStore& store) {
  std::vector<history::RunRecord> all;
  // Counting down puts the newest first, which is the order expected of the store and makes a
  // limit keep the newest matches.
  for (int n = kQueryRecords - 1; n >= 0; --n) all.push_back(QueryRecord(n));
  for (const FilterCase& filter : FilterCases()) {
    SCOPED_TRACE(filter.name);
    history::HistoryQuery query;
    filter.set(query);
    std::vector<history::RunRecord> expected;
    for (const history::RunRecord& record : all) {
      if (filter.keeps(record) && (filter.limit == 0 || expected.size() < filter.limit)) {
        expected.push_back(record);
      }
    }
    std::vector<history::RunRecord> records;
    std::string error;
    ASSERT_TRUE(store.List(query, records, error)) << error;
    EXPECT_EQ(Ids(records), Ids(expected));
    EXPECT_EQ(records, expected);
    // The store's own counting against the same records counted one by one.
    for (auto period : {history::SummaryPeriod::kDay, history::SummaryPeriod::kHour}) {
      // The second offset is minus five and a half hours, -19,800,000 ms. The half hour moves the
      // hour boundaries too, not just the days.
      for (std::int64_t offset : {std::int64_t{0}, std::int64_t{-5 * 3'600'000 - 1'800'000}}) {
        history::HistorySummary summary, counted;
        ASSERT_TRUE(store.Summarize(query, period, offset, summary, error)) << error;
        // The qualified name bypasses virtual dispatch, so the base class does this count even
        // where the store overrides Summarize.
        ASSERT_TRUE(store.HistoryStore::Summarize(query, period, offset, counted, error)) << error;
        EXPECT_EQ(summary.total, counted.total);
        EXPECT_EQ(summary.periods, counted.periods);
        EXPECT_EQ(summary.stations, counted.stations);
        EXPECT_EQ(summary.chips, counted.chips);
        EXPECT_EQ(summary.causes, counted.causes);
      }
    }
  }
  // One summary counted by hand.
  history::HistorySummary summary;
  std::string error;
  ASSERT_TRUE(store.Summarize({}, history::SummaryPeriod::kDay, 0, summary, error)) << error;
  // After the key come all runs, then done, failed and interrupted: 6 + 5 + 1 = 12.
  EXPECT_EQ(summary.total, (history::RunTally{"", 12, 6, 5, 1}));
  ASSERT_EQ(summary.causes.size(), 2u);
  // Only failed runs have a cause, 3 + 2 = 5, and the more frequent cause comes first.
  EXPECT_EQ(summary.causes[0], (history::RunTally{"写入失败", 3, 0, 3, 0}));
  EXPECT_EQ(summary.causes[1], (history::RunTally{"Read back error", 2, 0, 2, 0}));
  // Keys are the chip codes in decimal: 0x73 is 115 (records 0, 4 and 8) and 0xF1 is 241.
  EXPECT_EQ(summary.chips,
            (std::vector<history::RunTally>{{"115", 3, 3, 0, 0}, {"241", 9, 3, 5, 1}}));
  EXPECT_EQ(summary.stations,
            (std::vector<history::RunTally>{{"line-1", 6, 6, 0, 0}, {"line-2", 6, 0, 5, 1}}));
  // 2025-12-06 05:46:40 UTC, then every five hours: three days.
  ASSERT_EQ(summary.periods.size(), 3u);
  // The key is the day's midnight in milliseconds: the first start less 5 h 46 min 40 s, or
  // 20,800,000. Records 0 to 3 fall on that day; record 4 starts at 01:46:40 on the next.
  EXPECT_EQ(summary.periods[0].key, "1764979200000");
  EXPECT_EQ(summary.periods[0].runs, 4);
}

}  // namespace kma::test
