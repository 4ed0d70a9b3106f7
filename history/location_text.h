#pragma once
// History locations in messages: a PostgreSQL URL or key=value string carries a password that
// must never be shown. Pure text functions.

#include <string>

namespace kma::history {

inline constexpr char kPasswordMask[] = "***";

// The password a location carries (percent-decoded for a URL), empty when it carries none.
std::string LocationPassword(const std::string& location);

// The location with its password replaced by ***: in the user-information part of a URL, in a
// password=... query parameter, and in a password=... key of a key=value string.
std::string MaskLocation(const std::string& location);

// `text` (a library's message, say) with every copy of the location's password, raw and as
// written in the location, replaced by ***.
std::string HidePassword(const std::string& text, const std::string& location);

}  // namespace kma::history
