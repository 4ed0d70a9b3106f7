#include "history/time_text.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kma::history {
namespace {

constexpr std::int64_t kMsPerSecond = 1000;

// The length is checked before any character is read, so callers may pass a position past the end.
// On false `value` may hold part of the number.
bool DigitsAt(const std::string& text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

std::optional<std::int64_t> ParseAge(const std::string& text, std::int64_t nowMs) {
  // At most nine digits and a unit: even 999999999 days is about 8.6e16 ms, which fits 64 bits.
  if (text.size() < 2 || text.size() > 10) return std::nullopt;
  std::int64_t count = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    count = count * 10 + (text[i] - '0');
  }
  std::int64_t unit = 0;
  switch (text.back()) {
    case 's':
      unit = 1;
      break;
    case 'm':
      unit = 60;
      break;
    case 'h':
      unit = 3600;
      break;
    case 'd':
      unit = 86400;
      break;
    default:
      return std::nullopt;
  }
  // "90s" gives 90 * 1 * 1000, so 90000 ms before `nowMs`.
  return nowMs - count * unit * kMsPerSecond;
}

}  // namespace

std::optional<std::int64_t> ParseSince(const std::string& text, std::int64_t nowMs) {
  if (auto age = ParseAge(text, nowMs)) return age;
  int year, month, day, hour = 0, minute = 0, second = 0, milliseconds = 0;
  if (!DigitsAt(text, 0, 4, year) || text.size() < 10 || text[4] != '-' ||
      !DigitsAt(text, 5, 2, month) || text[7] != '-' || !DigitsAt(text, 8, 2, day)) {
    return std::nullopt;
  }
  std::size_t at = 10;
  if (at < text.size() && (text[at] == ' ' || text[at] == 'T')) {
    if (!DigitsAt(text, at + 1, 2, hour) || at + 3 >= text.size() || text[at + 3] != ':' ||
        !DigitsAt(text, at + 4, 2, minute)) {
      return std::nullopt;
    }
    at += 6;
    if (at < text.size() && text[at] == ':') {
      if (!DigitsAt(text, at + 1, 2, second)) return std::nullopt;
      at += 3;
      // Milliseconds, as the listing's JSON writes its times.
      if (at < text.size() && text[at] == '.') {
        if (!DigitsAt(text, at + 1, 3, milliseconds)) return std::nullopt;
        at += 4;
      }
    }
  }
  const bool utc = at < text.size() && text[at] == 'Z';
  if (utc) ++at;
  // A date that does not exist (2026-02-30) is refused, not carried into the next month.
  const std::chrono::year_month_day date{std::chrono::year(year),
                                         std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  if (at != text.size() || !date.ok() || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  if (utc) {
    const auto time = std::chrono::sys_days(date) + std::chrono::hours(hour) +
                      std::chrono::minutes(minute) + std::chrono::seconds(second) +
                      std::chrono::milliseconds(milliseconds);
    return std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  local.tm_sec = second;
  local.tm_isdst = -1;  // the zone's own rule for that day
  const std::time_t seconds = std::mktime(&local);
  if (seconds == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(seconds) * kMsPerSecond + milliseconds;
}

// The milliseconds are dropped, not rounded.
std::string LocalTimeText(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / kMsPerSecond);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::string UtcTimeText(std::int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / kMsPerSecond);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char full[40];
  // 1123 ms splits into second 1 and rest 123: "1970-01-01T00:00:01.123Z".
  std::snprintf(full, sizeof full, "%s.%03dZ", text, static_cast<int>(ms % kMsPerSecond));
  return full;
}

}  // namespace kma::history
