#pragma once
// What a record carries besides the run itself: which program made it, on which host and at which
// station, by whom, under which lot and recipe. A front end fills it from its options once; each
// run adds its player's place (RunSource). Plain data, so that front ends built without a history
// can carry it too.

#include <string>

namespace kma::history {

struct RecordContext {
  std::string program;         // "kmaflash download", "Downloader station", ...
  std::string host{};          // empty: this machine's host name
  std::string station{};       // --station-name; empty: the host name
  std::string operatorName{};  // --operator
  std::string lot{};           // --lot
  std::string version{};       // the program's version; empty: this build's
  std::string recipeDigest{};  // the SHA-256 of the recipe the files were checked against

  bool operator==(const RecordContext&) const = default;
};

}  // namespace kma::history
