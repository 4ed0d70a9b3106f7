#pragma once
// Where the running program lives, where the system keeps data files, and whether standard
// output is a terminal.

#include <optional>
#include <string>

namespace kma::platform {

// The full path of the running program's file (UTF-8).
std::string ProgramPath();

// ProgramPath up to, and not including, its last path separator.
std::string ProgramFolder();

bool StandardOutputIsTerminal();

// The width of the terminal standard output writes to, in columns; 0 when it is no terminal or
// does not say.
int StandardOutputColumns();
// Its height, in lines; 0 likewise.
int StandardOutputLines();

// The base-directory variables that say where a user's and the system's data files are (HOME,
// XDG_DATA_HOME, XDG_DATA_DIRS), each unset or as set.
struct DataFolderVariables {
  std::optional<std::string> home;
  std::optional<std::string> dataHome;
  std::optional<std::string> dataDirs;
};

// The variables as this process sees them; none on Windows, where programs keep their data
// beside them.
std::optional<DataFolderVariables> ReadDataFolderVariables();

}  // namespace kma::platform
