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
  std::string device;         // the node, letter or simulated player's string the run opened
  std::string serial;         // the USB serial number where the system gives it, else empty
  std::int32_t chipCode = 0;  // the first chip's device code; 0 when the run never read it
  std::int32_t chipCount = 0;
  FlashGeometry geometry = {};
  std::vector<ImageRecord> images;
  std::vector<CopyRecord> copies;
  std::string end;            // kEndDone, kEndFailed or kEndInterrupted
  std::string message;        // the last message shown, else the end text the person saw
  std::int64_t requests = 0;  // vendor requests the run sent
  double seconds = 0;
  // Where, by whom and under which lot and recipe the run was made, and the player's place.
  std::string station;       // the station's name; the host name unless one was given
  std::string operatorName;  // empty when none was given
  std::string lot;
  std::string version;       // the version of the program that made the run
  std::string port;          // the USB port path, where the system tells it
  std::string portLabel;     // its label in the station's slots map
  std::string recipeDigest;  // the SHA-256 of the recipe file; empty without one

  bool operator==(const RunRecord&) const = default;
};

// A new record id: 128 random bits as 32 lower-case hex digits.
std::string NewRecordId();

// What a listing asks for: records that started at or after sinceMs, of one device (its node,
// letter, string or serial number) when `device` is not empty. Newest first.
struct HistoryQuery {
  std::int64_t sinceMs = 0;
  std::string device;
  std::int64_t limit = 0;  // 0: all
};

}  // namespace kma::history
