#pragma once
// One download run as the history keeps it: who ran it where, on which player and chip, what
// was written and how it ended. Every front end makes the same record.

#include <cstdint>
#include <string>
#include <vector>

#include "downloader/flash/geometry.h"

namespace kma::history {

// An image file as it was when the run began: its name (the file's, or kBuiltInImageName), its
// size in bytes and the SHA-256 of its bytes in lower-case hex.
struct ImageRecord {
  std::string name;
  std::int64_t size = 0;
  std::string sha256;

  bool operator==(const ImageRecord&) const = default;
};

// One copy of an image: the primary copy or its backup, the flash area (first block) it goes
// to, whether all of it was written and whether it read back whole.
struct CopyRecord {
  std::string image;  // "IMPM", "UIT" or "Font"
  bool backup = false;
  std::int32_t area = 0;
  bool written = false;
  bool readBack = false;

  bool operator==(const CopyRecord&) const = default;
};

// How a run ended.
inline constexpr char kEndDone[] = "done";
inline constexpr char kEndFailed[] = "failed";
// Stopped by an operator's stop request: the player is left half written.
inline constexpr char kEndInterrupted[] = "interrupted";

struct RunRecord {
  // Made where the run took place, unique across stations: 32 hex digits. A store keeps one
  // record per id, so a record sent twice is stored once.
  std::string id;
  std::int64_t startedMs = 0;  // milliseconds since 1970-01-01 UTC
  std::int64_t endedMs = 0;
  // "kmaflash download", "Downloader", "kmaflash station"; "kmaflash station verify" and
  // "kmaflash verify" for a check against the files that wrote nothing (its copies read back,
  // none written)
  std::string program;
  std::string host;
  std::string device;  // the node, letter or simulated player's string the run opened
  std::string serial;  // the USB serial number where the system gives it, else empty
  // Where and for what the run took place; empty where the program was not told (and in
  // records of a store older than these fields).
  std::string station;         // the station's name (default: the host name)
  std::string operatorName;    // who ran it
  std::string lot;             // the production lot
  std::string programVersion;  // the version of the program that ran it
  std::string portPath;        // the player's USB port path
  std::string portLabel;       // the label a slots map gives that port
  std::string recipeDigest;    // SHA-256 of the recipe that locked the files, lower-case hex
  std::int32_t chipCode = 0;   // the first chip's device code; 0 when the run never read it
  std::int32_t chipCount = 0;
  FlashGeometry geometry = {};
  std::vector<ImageRecord> images;
  std::vector<CopyRecord> copies;
  std::string end;            // kEndDone, kEndFailed or kEndInterrupted
  std::string message;        // the last message shown, else the end text the person saw
  std::int64_t requests = 0;  // vendor requests the run sent
  double seconds = 0;

  bool operator==(const RunRecord&) const = default;
};

// A new record id: 128 random bits as 32 lower-case hex digits.
std::string NewRecordId();

// What a listing asks for, newest first: records that started at or after sinceMs and before
// untilMs, and that match every filter that is set (an empty text or 0 matches all).
struct HistoryQuery {
  std::int64_t sinceMs = 0;
  std::int64_t untilMs = 0;  // 0: no end
  // Part of the device's node, letter or string, of its port path or label, or its whole
  // serial number.
  std::string device;
  std::string end;      // kEndDone, kEndFailed or kEndInterrupted
  std::string program;  // the whole program name, or its last word ("station", "download")
  std::int32_t chipCode = 0;
  std::string station;
  std::string lot;
  std::int64_t limit = 0;  // 0: all
};

// Runs and how they ended, for one group of a summary.
struct RunTally {
  std::string key;  // the group: a period's start in ms as text, a station, a chip code, a cause
  std::int64_t runs = 0;
  std::int64_t done = 0;
  std::int64_t failed = 0;
  std::int64_t interrupted = 0;

  bool operator==(const RunTally&) const = default;
};

// How a summary groups its periods.
enum class SummaryPeriod { kDay, kHour };

// The records a query matches, counted in the store: in all, per period (its start, as
// milliseconds since 1970 UTC, in `key`), per station, per chip (its code in decimal) and the
// failed runs per message, most frequent first.
struct HistorySummary {
  RunTally total;
  std::vector<RunTally> periods;   // oldest first
  std::vector<RunTally> stations;  // by name
  std::vector<RunTally> chips;     // by code
  std::vector<RunTally> causes;    // failed runs only; most first, then by message
};

}  // namespace kma::history
