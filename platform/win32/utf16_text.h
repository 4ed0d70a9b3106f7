#pragma once
// UTF-8 (the project's text) to UTF-16 (the wide Win32 API) and back.

#include <string>
#include <string_view>

namespace kma::platform::win32 {

// Invalid input becomes U+FFFD.
std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace kma::platform::win32
