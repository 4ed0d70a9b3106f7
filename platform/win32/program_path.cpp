/*
 * Finds the running executable's path as UTF-8 and describes standard output: whether it is a
 * terminal, and its window's size, 0 when there is no console to ask.
 */
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/program_folder.h"

namespace kma::platform {

std::string ProgramPath() {
  // Long paths need a buffer that grows until the whole path fits.
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated path returns the full buffer size, so only a smaller length proves that it
    // fitted: 260 from a buffer of 260 means another round with 520.
    if (length < path.size()) {
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length),
                                            nullptr, 0, nullptr, nullptr);
      std::string utf8(static_cast<std::size_t>(bytes), '\0');
      WideCharToMultiByte(CP_UTF8, 0, path.data(), static_cast<int>(length), utf8.data(), bytes,
                          nullptr, nullptr);
      return utf8;
    }
    path.resize(path.size() * 2);
  }
}

bool StandardOutputIsTerminal() {
  return _isatty(_fileno(stdout)) != 0;
}

int StandardOutputColumns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  // Both window edges are inclusive: Left 0 and Right 79 make 80 columns.
  return info.srWindow.Right - info.srWindow.Left + 1;
}

int StandardOutputLines() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
  return info.srWindow.Bottom - info.srWindow.Top + 1;
}

std::optional<DataFolderVariables> ReadDataFolderVariables() {
  return std::nullopt;
}

}  // namespace kma::platform
