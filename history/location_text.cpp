#include "history/location_text.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>
#include <vector>

#include "history/postgres_client.h"

namespace kma::history {
namespace {

bool IsUrl(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A span of the location: where the password's text begins and how long it is as written.
struct Span {
  std::size_t begin = std::string::npos;
  std::size_t length = 0;
};

// The user information of a URL: scheme://user:password@host...; the authority ends at the
// first '/', '?' or '#', and its last '@' ends the user information.
Span UrlUserPassword(const std::string& url) {
  const std::size_t start = url.find("://") + 3;
  const std::size_t authorityEnd = url.find_first_of("/?#", start);
  const std::string_view authority(
      url.data() + start, (authorityEnd == std::string::npos ? url.size() : authorityEnd) - start);
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::size_t colon = authority.substr(0, at).find(':');
  if (colon == std::string_view::npos) return {};
  return {start + colon + 1, at - colon - 1};
}

// Every password=value: in a URL's query (up to '&' or '#'), or in a key=value string (a value
// in single quotes with backslash escapes, or up to the next space).
template <typename Visit>
void ForEachPasswordParameter(const std::string& location, Visit visit) {
  const bool url = IsUrl(location);
  std::size_t from = url ? location.find('?') : 0;
  if (from == std::string::npos) return;
  static constexpr std::string_view kKey = "password";
  // The key in any case: libpq itself refuses PASSWORD=..., but the text still holds a secret
  // and its messages may quote it.
  std::string lower = location;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (std::size_t at = lower.find(kKey, from); at != std::string::npos;
       at = lower.find(kKey, at + kKey.size())) {
    // The key must stand alone: after the start, '?', '&' or a space, before an optional space
    // and '='.
    const char before = at == 0 ? ' ' : location[at - 1];
    const bool alone = url ? before == '?' || before == '&'
                           : std::isspace(static_cast<unsigned char>(before)) != 0;
    if (!alone) continue;
    std::size_t eq = at + kKey.size();
    while (!url && eq < location.size() && location[eq] == ' ') ++eq;
    if (eq >= location.size() || location[eq] != '=') continue;
    std::size_t value = eq + 1;
    while (!url && value < location.size() && location[value] == ' ') ++value;
    std::size_t end = value;
    if (url) {
      end = location.find_first_of("&#", value);
      if (end == std::string::npos) end = location.size();
    } else if (value < location.size() && location[value] == '\'') {
      end = value + 1;
      while (end < location.size() && location[end] != '\'') end += location[end] == '\\' ? 2 : 1;
      end = std::min(end + 1, location.size());
    } else {
      end = location.find(' ', value);
      if (end == std::string::npos) end = location.size();
    }
    visit(Span{value, end - value});
  }
}

std::string Unquote(std::string_view value) {
  if (value.size() < 2 || value.front() != '\'') return std::string(value);
  std::string out;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

}  // namespace

std::string LocationPassword(const std::string& location) {
  if (auto password = ClientLibraryPassword(location)) return *password;
  // What libpq refuses is still searched for a password, so that it is never shown.
  std::string password;
  if (IsUrl(location)) {
    const Span user = UrlUserPassword(location);
    if (user.begin != std::string::npos) {
      password = PercentDecode(std::string_view(location).substr(user.begin, user.length));
    }
  }
  ForEachPasswordParameter(location, [&](Span span) {
    const std::string_view value = std::string_view(location).substr(span.begin, span.length);
    password = IsUrl(location) ? PercentDecode(value) : Unquote(value);
  });
  return password;
}

std::string MaskLocation(const std::string& location) {
  std::string masked = location;
  // Replaced from the back, so that the earlier spans stay where they were found.
  std::vector<Span> spans;
  if (IsUrl(location)) {
    const Span user = UrlUserPassword(location);
    if (user.begin != std::string::npos) spans.push_back(user);
  }
  ForEachPasswordParameter(location, [&](Span span) { spans.push_back(span); });
  for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
    masked.replace(it->begin, it->length, kPasswordMask);
  }
  return masked;
}

std::string HidePassword(const std::string& text, const std::string& location) {
  std::string out = text;
  auto hide = [&out](const std::string& secret) {
    if (secret.empty()) return;
    for (std::size_t at = out.find(secret); at != std::string::npos;
         at = out.find(secret, at + std::char_traits<char>::length(kPasswordMask))) {
      out.replace(at, secret.size(), kPasswordMask);
    }
  };
  hide(LocationPassword(location));
  // As written in the location too (percent-encoded or quoted).
  if (IsUrl(location)) {
    const Span user = UrlUserPassword(location);
    if (user.begin != std::string::npos) hide(location.substr(user.begin, user.length));
  }
  ForEachPasswordParameter(location,
                           [&](Span span) { hide(location.substr(span.begin, span.length)); });
  return out;
}

}  // namespace kma::history
