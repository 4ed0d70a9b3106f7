#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>

#include "history/history_store.h"
#include "history/location_text.h"
#include "history/sqlite_store.h"
#include "history/store_path.h"
#include "platform/byte_order.h"
#include "platform/hex_text.h"
#include "platform/user_files.h"

namespace kma::history {
namespace {

// A history with nothing in it yet: what a listing of a file that does not exist shows.
class EmptyStore final : public HistoryStore {
 public:
  explicit EmptyStore(std::string path) : path_(std::move(path)) {}
  bool Append(const RunRecord&, std::string& note) override {
    note = path_ + ": opened for reading only";
    return false;
  }
  bool List(const HistoryQuery&, std::vector<RunRecord>& records, std::string&) override {
    records.clear();
    return true;
  }
  std::string Describe() const override { return path_; }

 private:
  std::string path_;
};

void Count(std::vector<RunTally>& tallies, const std::string& key, const RunRecord& record) {
  auto found = std::find_if(tallies.begin(), tallies.end(),
                            [&](const RunTally& tally) { return tally.key == key; });
  if (found == tallies.end()) found = tallies.insert(tallies.end(), RunTally{key});
  ++found->runs;
  found->done += record.end == kEndDone;
  found->failed += record.end == kEndFailed;
  found->interrupted += record.end == kEndInterrupted;
}

// Next to the SQLite file: history.db-pending.
std::string PendingFolderOf(const std::string& file) {
  return file.empty() ? std::string() : file + "-pending";
}

}  // namespace

bool HistoryStore::Summarize(const HistoryQuery& query, SummaryPeriod period,
                             std::int64_t utcOffsetMs, HistorySummary& summary,
                             std::string& error) {
  HistoryQuery all = query;
  all.limit = 0;
  std::vector<RunRecord> records;
  if (!List(all, records, error)) return false;
  summary = {};
  const std::int64_t length = period == SummaryPeriod::kHour ? 3'600'000 : 86'400'000;
  for (auto record = records.rbegin(); record != records.rend(); ++record) {
    Count(summary.periods,
          std::to_string((record->startedMs + utcOffsetMs) / length * length - utcOffsetMs),
          *record);
  }
  for (const RunRecord& record : records) {
    ++summary.total.runs;
    summary.total.done += record.end == kEndDone;
    summary.total.failed += record.end == kEndFailed;
    summary.total.interrupted += record.end == kEndInterrupted;
    Count(summary.stations, record.station, record);
    Count(summary.chips, std::to_string(record.chipCode), record);
    if (record.end == kEndFailed) Count(summary.causes, record.message, record);
  }
  auto byKey = [](const RunTally& a, const RunTally& b) { return a.key < b.key; };
  std::sort(summary.stations.begin(), summary.stations.end(), byKey);
  std::sort(summary.chips.begin(), summary.chips.end(), [](const RunTally& a, const RunTally& b) {
    return std::stoll(a.key) < std::stoll(b.key);
  });
  std::sort(summary.causes.begin(), summary.causes.end(), [](const RunTally& a, const RunTally& b) {
    return a.runs != b.runs ? a.runs > b.runs : a.key < b.key;
  });
  return true;
}

std::string NewRecordId() {
  // 128 random bits, as 32 lower-case hex digits.
  std::random_device random;
  std::array<std::uint8_t, 16> bits{};
  for (std::size_t word = 0; word < bits.size(); word += 4) {
    platform::StoreBigEndian(&bits[word], 4, random());
  }
  return platform::HexBytes(bits, platform::HexCase::Lower);
}

std::string DefaultHistoryPath(std::string& error) {
  const std::string folder = platform::UserStateFolder(error);
  return folder.empty() ? std::string() : folder + platform::PathSeparator() + "history.db";
}

std::string DefaultHistoryPath() {
  std::string error;
  return DefaultHistoryPath(error);
}

bool IsPostgresLocation(const std::string& location) {
  if (location.starts_with("postgresql://") || location.starts_with("postgres://")) return true;
  // A key=value string; a file's path may hold '=' too, but starts with a folder.
  return location.find('=') != std::string::npos && location.find('/') != 0 &&
         location.find('.') != 0;
}

bool FindHistoryPlace(const std::string& location, HistoryPlace& place, std::string& error) {
  place = {};
  std::string where = location;
  if (where.empty()) {
    const char* environment = std::getenv(kHistoryEnvironment);
    if (environment) where = environment;
  }
  std::string placeError;
  std::string local = DefaultHistoryPath(placeError);
  // Run as root with another user's HOME or XDG_STATE_HOME (sudo -E, su), the default folder
  // may be that user's: root's history would go where the user can swap in a link.
  std::string rootError;
  if (!local.empty() && !CheckFolderBelongsToRoot(
                            local.substr(0, local.rfind(platform::PathSeparator())), rootError)) {
    rootError = "the default history folder is not root's own (" + rootError +
                "), so root keeps no history there; name a store with --history or " +
                kHistoryEnvironment;
    local.clear();
  }
  const bool useDefault = where.empty();
  if (useDefault) where = local;
  if (where.empty()) {
    error = !rootError.empty() ? rootError : "no place for the history: " + placeError;
    return false;
  }
  place.server = !useDefault && IsPostgresLocation(where);
  if (place.server) {
    if (std::string unavailable = PostgresUnavailable(); !unavailable.empty()) {
      error = std::move(unavailable);
      return false;
    }
  }
  place.named = !useDefault;
  place.location = where;
  place.localFile = place.server ? local : where;
  place.pendingFolder = PendingFolderOf(place.localFile);
  return true;
}

bool CheckNamedStore(const HistoryPlace& place, std::string& error) {
  if (place.server || !place.named) return true;
  const std::filesystem::path file(std::u8string(place.location.begin(), place.location.end()));
  // A bare file name is kept in the current folder, which is there.
  if (!file.has_parent_path()) return true;
  const std::filesystem::path folder = file.parent_path();
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(folder, ec);
  if (std::filesystem::is_directory(status)) return true;
  const std::u8string name = folder.u8string();
  error = "the history " + place.location + " is in the folder " +
          std::string(name.begin(), name.end()) +
          (std::filesystem::exists(status) ? ", which is not a folder" : ", which does not exist");
  return false;
}

bool CheckNamedStore(const std::string& location, std::string& error) {
  HistoryPlace place;
  // A location that names no place at all is for the open to tell.
  if (!FindHistoryPlace(location, place, error)) return true;
  return CheckNamedStore(place, error);
}

std::unique_ptr<HistoryStore> OpenHistoryStore(const HistoryPlace& place, std::string& error) {
  return OpenHistoryStore(place, error, nullptr);
}

std::unique_ptr<HistoryStore> OpenHistoryStore(const HistoryPlace& place, std::string& error,
                                               StopFlag stop) {
  // A named store's folders are never made: not even for root, who could.
  if (!CheckNamedStore(place, error)) return nullptr;
  if (!place.server) return SqliteStore::Open(place.location, error, SqliteAccess::kWrite, stop);
  std::unique_ptr<HistoryStore> store =
      OpenPostgresStore(place.location, place.localFile, error, std::move(stop));
  error = HidePassword(error, place.location);
  return store;
}

std::unique_ptr<HistoryStore> OpenHistoryStore(const std::string& location, std::string& error) {
  HistoryPlace place;
  if (!FindHistoryPlace(location, place, error)) return nullptr;
  return OpenHistoryStore(place, error);
}

std::unique_ptr<HistoryStore> OpenHistoryReader(const std::string& location, std::string& error) {
  HistoryPlace place;
  if (!FindHistoryPlace(location, place, error)) return nullptr;
  if (place.server) {
    std::unique_ptr<HistoryStore> store = OpenPostgresReader(place.location, error);
    error = HidePassword(error, place.location);
    return store;
  }
  if (!CheckNamedStore(place, error) || !CheckStoreFile(place.location, error)) return nullptr;
  platform::PathFacts facts;
  std::string lookError;
  if (platform::LookAtPath(place.location, facts, lookError) &&
      facts.kind == platform::PathKind::Missing) {
    return std::make_unique<EmptyStore>(place.location);
  }
  return OpenSqliteReader(place.location, error);
}

}  // namespace kma::history
