/*
 * Answers questions about the running process: its executable's path, its standard output and the
 * environment variables for data folders.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "platform/program_folder.h"

namespace kma::platform {

std::string ProgramPath() {
  char path[PATH_MAX];
  // readlink writes no terminating zero, so the returned length bounds the string.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

bool StandardOutputIsTerminal() {
  return isatty(STDOUT_FILENO) == 1;
}

int StandardOutputColumns() {
  winsize size{};
  // Fails when the output is a pipe or a file; 0 then stands for an unknown width.
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

int StandardOutputLines() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

std::optional<DataFolderVariables> ReadDataFolderVariables() {
  auto read = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    // An unset variable stays distinct from one set to an empty string.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return DataFolderVariables{read("HOME"), read("XDG_DATA_HOME"), read("XDG_DATA_DIRS")};
}

}  // namespace kma::platform
