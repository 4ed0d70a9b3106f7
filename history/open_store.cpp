#include <cstdlib>
#include <random>

#include "history/history_store.h"
#include "history/location_text.h"

namespace kma::history {

std::string NewRecordId() {
  std::random_device random;
  static const char kDigits[] = "0123456789abcdef";
  std::string id;
  for (int word = 0; word < 4; ++word) {
    std::uint32_t bits = random();
    for (int digit = 0; digit < 8; ++digit, bits >>= 4) id += kDigits[bits & 0xF];
  }
  return id;
}

std::string DefaultHistoryPath() {
  // Relative values are to be ignored, as the XDG base directory rules say.
  const char* state = std::getenv("XDG_STATE_HOME");
  std::string folder;
  if (state && state[0] == '/') {
    folder = state;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    folder = std::string(home) + "/.local/state";
  }
  return folder + "/kma2700/history.db";
}

bool IsPostgresLocation(const std::string& location) {
  if (location.starts_with("postgresql://") || location.starts_with("postgres://")) return true;
  // A key=value string; a file's path may hold '=' too, but starts with a folder.
  return location.find('=') != std::string::npos && location.find('/') != 0 &&
         location.find('.') != 0;
}

std::unique_ptr<HistoryStore> OpenHistoryStore(const std::string& location, std::string& error) {
  std::string where = location;
  if (where.empty()) {
    const char* environment = std::getenv(kHistoryEnvironment);
    if (environment) where = environment;
  }
  const std::string local = DefaultHistoryPath();
  if (where.empty()) where = local;
  if (where.empty()) {
    error = "no place for the history: neither XDG_STATE_HOME nor HOME is set";
    return nullptr;
  }
  if (!IsPostgresLocation(where)) return OpenSqliteStore(where, error);
  if (local.empty()) {
    error = "no place for the history's outbox: neither XDG_STATE_HOME nor HOME is set";
    return nullptr;
  }
  std::unique_ptr<HistoryStore> store = OpenPostgresStore(where, local, error);
  error = HidePassword(error, where);
  return store;
}

}  // namespace kma::history
