// The history of a build without a PostgreSQL client library (the Windows build has none): a
// server location is refused in one line, and SQLite files work as everywhere.

#include "history/history_store.h"
#include "history/postgres_client.h"

namespace kma::history {

std::string PostgresUnavailable() {
  return "this build has no PostgreSQL client library, so it cannot keep the history on a "
         "server; name a SQLite file instead";
}

std::optional<std::string> ClientLibraryPassword(const std::string&) {
  return std::nullopt;
}

std::unique_ptr<HistoryStore> OpenPostgresStore(const std::string&, const std::string&,
                                                std::string& error) {
  error = PostgresUnavailable();
  return nullptr;
}

std::unique_ptr<HistoryStore> OpenPostgresStore(const std::string&, const std::string&,
                                                std::string& error, StopFlag) {
  error = PostgresUnavailable();
  return nullptr;
}

std::unique_ptr<HistoryStore> OpenPostgresReader(const std::string&, std::string& error) {
  error = PostgresUnavailable();
  return nullptr;
}

}  // namespace kma::history
