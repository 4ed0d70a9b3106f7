/*
 * Converts text between UTF-8 and UTF-16, calling the system twice each way: once without a buffer
 * for the length, then to fill a string of that size.
 */
#include "platform/win32/utf16_text.h"

#include <windows.h>

namespace kma::platform::win32 {

std::wstring Widen(std::string_view utf8) {
  // The system call treats a length of 0 as an error.
  if (utf8.empty()) {
    return {};
  }
  const int length = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), units);
  return out;
}

std::string Narrow(std::wstring_view utf16) {
  if (utf16.empty()) {
    return {};
  }
  // With an explicit length the input needs no terminator, and none is counted.
  const int length = static_cast<int>(utf16.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace kma::platform::win32
