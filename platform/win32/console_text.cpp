#include "platform/console_text.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace kma::platform {
namespace {

HANDLE HandleOf(StandardStream stream) {
  return GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

}  // namespace

TextRoute RouteOf(StandardStream stream) {
  // Only a console has a console mode: files and pipes fail the query.
  DWORD mode = 0;
  return GetConsoleMode(HandleOf(stream), &mode) ? TextRoute::WideConsole : TextRoute::Utf8Bytes;
}

bool WriteText(StandardStream stream, std::string_view utf8) {
  std::FILE* file = stream == StandardStream::Output ? stdout : stderr;
  if (RouteOf(stream) == TextRoute::Utf8Bytes) {
    return std::fwrite(utf8.data(), 1, utf8.size(), file) == utf8.size();
  }
  // What the C stream holds goes first, so that the order stays.
  std::fflush(file);
  if (utf8.empty()) return true;
  const int units =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  DWORD written = 0;
  return WriteConsoleW(HandleOf(stream), wide.data(), static_cast<DWORD>(wide.size()), &written,
                       nullptr) &&
         written == wide.size();
}

}  // namespace kma::platform
