#pragma once
// What a record carries besides the run itself: where and by whom it was made, under which lot
// and recipe, and the place of the player. A front end fills it from its options once; a station
// adds each player's port and label per run. Plain data, so that front ends built without a
// history can carry it too.

#include <string>

namespace kma::history {

struct RecordContext {
  std::string station;       // --station-name; empty: the host name
  std::string operatorName;  // --operator
  std::string lot;           // --lot
  std::string version;       // the program's version; empty: this build's
  std::string port;          // the USB port path of the player ("1-2.3"), where known
  std::string portLabel;     // the slots map's label of that port ("A3")
  std::string recipeDigest;  // the SHA-256 of the recipe the files were checked against

  bool operator==(const RecordContext&) const = default;
};

}  // namespace kma::history
