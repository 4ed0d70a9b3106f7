#pragma once
// What the history asks of the PostgreSQL client library beyond its store, for a build that may
// have none: the password a location holds, as the library reads the location.

#include <optional>
#include <string>

namespace kma::history {

// The password in `location` as the client library reads it (empty when it holds none); nothing
// when the library cannot read the location or this build has no client library.
std::optional<std::string> ClientLibraryPassword(const std::string& location);

}  // namespace kma::history
