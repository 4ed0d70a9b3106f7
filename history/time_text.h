#pragma once
// Times as `kmaflash history` reads and shows them. Pure functions but for the local time zone,
// which the TZ variable sets.

#include <cstdint>
#include <optional>
#include <string>

namespace kma::history {

// A --since value as milliseconds since 1970 UTC: a date ("2026-12-16", local midnight), a date
// and time ("2026-12-16 08:30", "2026-12-16T08:30:15", "2026-12-16T08:30:15.250"), either with a
// trailing Z for UTC, or an
// age before `nowMs` ("90s", "30m", "12h", "7d"). Nothing for anything else.
std::optional<std::int64_t> ParseSince(const std::string& text, std::int64_t nowMs);

// "2026-12-16 08:30:15" in local time.
std::string LocalTimeText(std::int64_t ms);

// "2026-12-16T08:30:15.123Z".
std::string UtcTimeText(std::int64_t ms);

}  // namespace kma::history
